#include "hostpicker.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>

#include "platform/netmodule.h"

namespace {
constexpr int AddressRole = Qt::UserRole;
}

HostPicker::HostPicker(QLineEdit *field, net::Finder *finder, const QRect &area, QWidget *below, QObject *parent)
    : QObject(parent), m_field(field), m_fieldObject(field), m_finder(finder), m_area(area), m_below(below)
{
    m_finder->OnChange = [this] { Refill(); };
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, this, &HostPicker::MarkChosen);
    // Made after the field was shown: it has missed that show.
    if (m_field->isVisible())
        SetAsking(true);
}

HostPicker::~HostPicker()
{
    if (m_finder)
        m_finder->OnChange = nullptr;
    if (m_field)
        m_field->removeEventFilter(this);
}

void HostPicker::SetAsking(bool asking)
{
    if (m_finder)
        m_finder->SetAsking(asking);
    Show();
}

bool HostPicker::eventFilter(QObject *watched, QEvent *event)
{
    // Nothing from a field being destroyed, no longer a QLineEdit.
    if (watched != m_fieldObject || !qobject_cast<QLineEdit *>(watched))
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        SetAsking(true);
        break;
    case QEvent::Hide:
        SetAsking(false);
        break;
    case QEvent::Move:
    case QEvent::Resize:
        Place();
        break;
    case QEvent::KeyPress: {
        // The arrows go through the hosts from the field, as through a list.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key != Qt::Key_Down && key != Qt::Key_Up) || !m_list || !m_list->isVisible())
            break;
        const QModelIndexList chosen = m_list->selectionModel()->selectedRows();
        const int rows = m_model->rowCount();
        int row = key == Qt::Key_Down ? 0 : rows - 1;
        if (!chosen.isEmpty())
            row = std::clamp(chosen.first().row() + (key == Qt::Key_Down ? 1 : -1), 0, rows - 1);
        Choose(row);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void HostPicker::Refill()
{
    if (!m_finder || !m_field)
        return;
    const QList<net::FoundHost> hosts = m_finder->Listed();
    if (!m_list) {
        // Nothing of the list exists before the first host: the window's face
        // stays as it was.
        if (hosts.isEmpty())
            return;
        m_list = new QListView(m_field->parentWidget());
        m_list->setObjectName(QStringLiteral("HostList"));
        m_model = new QStandardItemModel(m_list);
        m_list->setModel(m_model);
        // Clicks on a line choose it; the keys stay with the field.
        m_list->setFocusPolicy(Qt::NoFocus);
        m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setUniformItemSizes(true);
        // Left to right whatever the names are written in: the address stays
        // first on the line. A line too long for the room loses the end of
        // its name, never the address.
        m_list->setLayoutDirection(Qt::LeftToRight);
        m_list->setTextElideMode(Qt::ElideRight);
        m_list->setFont(m_field->font());
        m_list->viewport()->setCursor(Qt::PointingHandCursor);
        m_list->setToolTip(QStringLiteral("Найденные в сети игры: щёлкните, чтобы подставить адрес"));
        if (m_below)
            m_list->stackUnder(m_below);
        m_list->hide();
        connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) { Choose(index.row()); });
    }
    m_model->clear();
    for (const net::FoundHost &host : hosts) {
        auto *item = new QStandardItem(host.label);
        item->setData(host.address, AddressRole);
        item->setToolTip(host.label);
        m_model->appendRow(item);
    }
    MarkChosen();
    Show();
}

void HostPicker::Show()
{
    if (!m_list)
        return;
    const bool shown = m_field && m_field->isVisible() && m_model->rowCount() > 0;
    if (!shown) {
        m_list->hide();
        return;
    }
    Place();
    m_list->show();
}

void HostPicker::Place()
{
    if (!m_list || !m_field || m_model->rowCount() == 0)
        return;
    m_list->ensurePolished();
    const QRect field = m_field->geometry();
    const int count = m_model->rowCount();
    const int frame = 2 * m_list->frameWidth();
    const int row = std::max(1, m_list->sizeHintForRow(0));
    const int top = std::clamp(field.top(), m_area.top(), m_area.bottom());
    // As many lines as there are, down to the area's bottom; the rest scroll.
    const int height = std::max(std::min(row * count + frame, m_area.bottom() + 1 - top), row + frame);
    int width = m_list->sizeHintForColumn(0) + frame;
    if (height - frame < row * count)
        width += m_list->verticalScrollBar()->sizeHint().width();
    width = std::clamp(width, std::min(field.width(), m_area.width()), m_area.width());
    const QRect place(m_area.right() + 1 - width, top, width, height);
    if (m_list->geometry() != place)
        m_list->setGeometry(place);
}

void HostPicker::Choose(int row)
{
    if (!m_field || !m_model || row < 0 || row >= m_model->rowCount())
        return;
    m_field->setText(m_model->item(row)->data(AddressRole).toString());
}

void HostPicker::MarkChosen()
{
    // The line whose address the field holds is shown chosen, however it got there.
    if (!m_list || !m_field)
        return;
    const QString typed = m_field->text().trimmed();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->item(row)->data(AddressRole).toString() == typed) {
            m_list->setCurrentIndex(m_model->index(row, 0));
            return;
        }
    }
    m_list->clearSelection();
}
