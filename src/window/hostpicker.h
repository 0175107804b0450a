#pragma once

// The join form's list of the hosts found on the local network
// (net::Finder): the finder asks while the address field is shown, and the
// list stands beside the field while there is a host in it. It is part of
// the window, never a popup: it takes no focus and no click but those on its
// own lines, so the click after typing an address goes where it is aimed.
// One click on a line puts that host's address in the field.

#include <QObject>
#include <QPointer>
#include <QRect>

class QLineEdit;
class QListView;
class QStandardItemModel;
class QWidget;

namespace net {
class Finder;
}

class HostPicker : public QObject
{
public:
    // `area`: where in the field's window the list may stand, its top at the
    // field's and its right edge on the area's. The list goes under
    // `below` (an overlay of the window), if given.
    HostPicker(QLineEdit *field, net::Finder *finder, const QRect &area, QWidget *below, QObject *parent);
    ~HostPicker() override;

    // The list; null until the first host is heard.
    QListView *List() const { return m_list; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetAsking(bool asking);
    void Refill();
    void Show();
    void Place();
    void Choose(int row);
    void MarkChosen();

    QPointer<QLineEdit> m_field;
    const QObject *m_fieldObject; // the field's identity, for its events
    QPointer<net::Finder> m_finder;
    QRect m_area;
    QPointer<QWidget> m_below;
    QListView *m_list = nullptr; // the window's child
    QStandardItemModel *m_model = nullptr;
};
