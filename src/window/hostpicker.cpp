#include "hostpicker.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>

#include "platform/netmodule.h"

HostPicker::HostPicker(QLineEdit *field, net::Finder *finder, QObject *parent)
    : QObject(parent), m_field(field), m_fieldObject(field), m_finder(finder)
{
    m_finder->OnChange = [this] { Publish(); };
    m_field->installEventFilter(this);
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
    if (asking)
        return;
    m_chosen = false;
    if (m_completer) {
        if (m_field)
            m_field->setCompleter(nullptr);
        delete std::exchange(m_completer, nullptr);
        m_model = nullptr;
    }
}

bool HostPicker::eventFilter(QObject *watched, QEvent *event)
{
    // The field opens the list itself as the player types, where Qt puts it.
    if (m_completer && watched == m_completer->popup()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)
            PlaceList();
    } else if (watched == m_fieldObject) {
        switch (event->type()) {
        case QEvent::Show:
            SetAsking(true);
            break;
        case QEvent::Hide:
            SetAsking(false);
            break;
        case QEvent::FocusIn:
            ShowList();
            break;
        case QEvent::FocusOut:
            if (static_cast<QFocusEvent *>(event)->reason() == Qt::PopupFocusReason)
                break;
            m_chosen = false;
            if (m_completer)
                m_completer->popup()->hide();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void HostPicker::Publish()
{
    if (!m_finder || !m_field)
        return;
    const QList<net::FoundHost> hosts = m_finder->Listed();
    if (!m_completer) {
        if (hosts.isEmpty())
            return;
        m_model = new QStandardItemModel(this);
        m_completer = new QCompleter(m_model, this);
        m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        // The list shows the label; choosing puts the address in the field.
        m_completer->setCompletionRole(Qt::UserRole);
        // Left to right whatever the names are written in: the address stays
        // first on the line.
        m_completer->popup()->setLayoutDirection(Qt::LeftToRight);
        // A label too long for the window loses the end of its name, never the address.
        m_completer->popup()->setTextElideMode(Qt::ElideRight);
        m_completer->popup()->installEventFilter(this);
        m_field->setCompleter(m_completer);
        // The focus comes back to the field once a host is chosen: the list
        // stays closed until the player leaves the field and returns.
        connect(m_completer, qOverload<const QModelIndex &>(&QCompleter::activated), this, [this] { m_chosen = true; });
    }
    m_model->clear();
    for (const net::FoundHost &host : hosts) {
        auto *item = new QStandardItem(host.label);
        item->setData(host.address, Qt::UserRole);
        item->setEditable(false);
        m_model->appendRow(item);
    }
    ShowList();
}

void HostPicker::ShowList()
{
    if (!m_completer)
        return;
    if (m_model->rowCount() == 0 || !m_field || !m_field->hasFocus() || m_chosen) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->complete();
    PlaceList();
}

void HostPicker::PlaceList()
{
    // Qt opens the list as wide as the field, which cuts the labels, and below
    // it, over the join button. It goes above the field instead, as wide as
    // its longest label, within the window.
    if (!m_completer || !m_field || !m_completer->popup()->isVisible())
        return;
    QAbstractItemView *list = m_completer->popup();
    const QWidget *window = m_field->window();
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect field(m_field->mapToGlobal(QPoint(0, 0)), m_field->size());
    const int count = list->model()->rowCount();
    const int rows = std::min(m_completer->maxVisibleItems(), count);
    if (rows <= 0)
        return;
    const int frame = 2 * list->frameWidth();
    const int row = list->sizeHintForRow(0);
    int height = row * rows + frame;
    // Fewer rows where the screen ends above the field; the rest scroll.
    if (const QScreen *screen = m_field->screen())
        height = std::min(height, field.top() - screen->availableGeometry().top());
    height = std::max(height, row + frame);
    int width = list->sizeHintForColumn(0) + frame;
    if (height - frame < row * count)
        width += list->verticalScrollBar()->sizeHint().width();
    width = std::clamp(width, std::min(field.width(), area.width()), area.width());
    const int left = std::max(area.left(), std::min(field.left(), area.left() + area.width() - width));
    const QRect place(left, field.top() - height, width, height);
    if (list->geometry() != place)
        list->setGeometry(place);
}
