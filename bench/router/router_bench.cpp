// What asking the home router costs a host, against a real router daemon in
// network namespaces of the benchmark's own (tests/homenetwork.h):
//  - from the second press of the host button to the log line with the
//    address for a friend, over a number of hostings of one window (the
//    first searches for the router; the others know it), for a router that
//    speaks both UPnP IGD and NAT-PMP, and one that speaks only one of them;
//  - from that press to the waiting screen's first paint, asking the router
//    and not asking it, side by side: asking must not delay it.
// Needs root. sudo QT_QPA_PLATFORM=offscreen build/bench/router/router_bench [hostings]

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "homenetwork.h"
#include "platform/errorreport.h"
#include "window/form.h"

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Report(const char *what, const std::vector<double> &v)
{
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    std::printf("%-46s median %8.2f ms   (min %.2f, max %.2f, n=%zu)\n", what, Median(v), *lo, *hi, v.size());
}

// False when it timed out.
bool WaitUntil(const std::function<bool()> &done, int limitMs = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Times the first paint of a widget after a point in time.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *watched) { watched->installEventFilter(this); }
    void Arm()
    {
        painted = -1;
        clock.start();
    }
    double painted = -1; // ms after Arm(); -1 until then
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && painted < 0 && clock.isValid())
            painted = clock.nsecsElapsed() / 1e6;
        return false;
    }
};

// The host button's second press: the name is typed after the first.
void PressHost(TForm1 &form)
{
    form.Image2Click(&form);
    form.Edit1->setText(QStringLiteral("Анна"));
    form.HostGameClick(&form);
}

bool AddressShown(const TForm1 &form)
{
    return form.Memo1->Text().contains(QStringLiteral("Адрес для друга: ") + RouterPublic);
}

// Hostings of one window until the address line, in ms; empty if one failed.
std::vector<double> Hostings(HomeNetwork &net, int count)
{
    std::vector<double> times;
    TForm1 form(Port);
    form.AskRouter = true;
    form.show();
    WaitUntil([&] { return form.isVisible(); });
    for (int i = 0; i < count; ++i) {
        QElapsedTimer clock;
        clock.start();
        PressHost(form);
        if (!WaitUntil([&] { return AddressShown(form); })) {
            std::fprintf(stderr, "no address line: %s\n", qPrintable(form.Memo1->Text()));
            return {};
        }
        times.push_back(clock.nsecsElapsed() / 1e6);
        form.Image3Click(&form);
        // The mapping's removal is done before the next hosting asks.
        if (!WaitUntil([&] { return !net.Forwarded(); }))
            return {};
    }
    return times;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    SetErrorSink([](const QString &m) { std::fprintf(stderr, "error: %s\n", qPrintable(m)); });
    SetQuestionSink([](const QString &) { return true; });
    const int count = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;

    struct Kind
    {
        const char *name;
        RouterSetup setup;
    };
    const Kind kinds[] = {
        {"UPnP and NAT-PMP", RouterSetup{}},
        {"UPnP only", RouterSetup{true, true, false}},
        {"NAT-PMP only", RouterSetup{true, false, true}},
    };
    for (const Kind &kind : kinds) {
        HomeNetwork net;
        QString why;
        if (!net.Up(kind.setup, &why)) {
            std::fprintf(stderr, "cannot make the home network: %s\n", qPrintable(why));
            return 77;
        }
        const std::vector<double> times = Hostings(net, count);
        if (times.empty())
            return 1;
        std::printf("router: %s\n", kind.name);
        std::printf("  first hosting (searches for the router)      %8.2f ms\n", times.front());
        Report("  every hosting, press to the address line", times);
    }

    // The waiting screen's first paint, asking and not asking, alternating.
    HomeNetwork net;
    QString why;
    if (!net.Up(RouterSetup{}, &why)) {
        std::fprintf(stderr, "cannot make the home network: %s\n", qPrintable(why));
        return 77;
    }
    std::vector<double> asking, silent, ratios;
    for (int i = 0; i < count; ++i) {
        for (const bool ask : {false, true}) {
            TForm1 form(Port);
            form.AskRouter = ask;
            form.show();
            WaitUntil([&] { return form.isVisible(); });
            PaintWatch watch(form.Memo1->viewport());
            form.Image2Click(&form);
            form.Edit1->setText(QStringLiteral("Анна"));
            QCoreApplication::processEvents();
            watch.Arm();
            form.HostGameClick(&form);
            if (!WaitUntil([&] { return watch.painted >= 0; }))
                return 1;
            (ask ? asking : silent).push_back(watch.painted);
            if (ask) {
                ratios.push_back(watch.painted / silent.back());
                // Heard out before the window goes, as a player would.
                WaitUntil([&] { return AddressShown(form); });
            }
        }
    }
    std::printf("waiting screen's first paint after the press\n");
    Report("  not asking the router (floor)", silent);
    Report("  asking the router", asking);
    std::printf("  %-44s median %8.2f\n", "asking / not asking, run by run", Median(ratios));
    return 0;
}
