#pragma once

// The join form's list of the hosts found on the local network
// (net::Finder): the finder asks while the address field is shown, and
// choosing a host puts its address in the field.

#include <QObject>
#include <QPointer>

class QCompleter;
class QLineEdit;
class QStandardItemModel;

namespace net {
class Finder;
}

class HostPicker : public QObject
{
public:
    // Watches the field; the finder is the field's form's and may go first.
    HostPicker(QLineEdit *field, net::Finder *finder, QObject *parent);
    ~HostPicker() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetAsking(bool asking);
    void Publish();
    void ShowList();
    void PlaceList();

    QPointer<QLineEdit> m_field;
    // The field's identity, for its events: the field sends some (its focus
    // going) from its destructor, when it is no longer a QLineEdit to cast to.
    const QObject *m_fieldObject;
    QPointer<net::Finder> m_finder;
    QCompleter *m_completer = nullptr;
    QStandardItemModel *m_model = nullptr;
    bool m_chosen = false; // a host was chosen since the field last had focus
};
