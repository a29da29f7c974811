// The process-wide status and server hooks: calls reach only the hook installed at the time, and
// removing a hook waits for a call of it that is still under way.

#include "core/seam.h"
#include "support/recording.h"
#include "support/semaphore.h"
#include "support/test_main.h"

#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using tillmesh::test::RecordingHooks;
using Statuses = std::vector<std::pair<QString, QString>>;

class TestSeam : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void calls_reach_only_the_hook_installed_at_the_time()
    {
        set_status(u"before any hook"_s, u"red"_s); // nobody listens: returns without effect
        set_server(u"before any hook"_s);
        auto first = std::make_unique<RecordingHooks>();
        set_status(u"eins"_s, u"orange"_s);
        set_server(u"Hof eins"_s);
        const Statuses first_statuses = first->statuses();
        const QStringList first_servers = first->servers();
        first.reset();
        set_status(u"nobody"_s);
        set_server(u"nobody"_s);
        RecordingHooks second;
        set_status(u"zwei"_s);
        set_server(u"Hof zwei"_s);

        QCOMPARE(first_statuses, (Statuses{{u"eins"_s, u"orange"_s}}));
        QCOMPARE(first_servers, QStringList{u"Hof eins"_s});
        QCOMPARE(second.statuses(), (Statuses{{u"zwei"_s, u"white"_s}}));
        QCOMPARE(second.servers(), QStringList{u"Hof zwei"_s});
    }

    // A worker is inside the old hook while another thread removes it: the removal returns only
    // after that call has returned, so the hook's captures may be destroyed right after it.
    void removal_waits_for_a_call_under_way_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("status hook") << false;
        QTest::newRow("server hook") << true;
    }

    void removal_waits_for_a_call_under_way()
    {
        QFETCH(bool, server);
        tillmesh::test::Semaphore entered;
        tillmesh::test::Semaphore release;
        std::atomic<int> probes{0};
        std::atomic<bool> removed{false};
        std::atomic<bool> removed_while_running{false};
        auto hook = [&](const QString& text) {
            if (text == u"probe"_s) {
                ++probes;
                return;
            }
            entered.release();
            release.acquire();
            removed_while_running = removed.load();
        };
        auto post = [server](const QString& text) { server ? set_server(text) : set_status(text); };
        if (server)
            install_server_hook(hook);
        else
            install_status_hook([hook](const QString& text, const QString&) { hook(text); });

        std::thread caller([&] { post(u"slow"_s); });
        entered.acquire();
        std::thread remover([&] {
            server ? install_server_hook({}) : install_status_hook({});
            removed = true;
        });
        // Once a probe no longer reaches the old hook, the remover has swapped it out and is now
        // only waiting for the slow call.
        int sent = 0;
        do {
            post(u"probe"_s);
            ++sent;
        } while (probes.load() == sent);
        const bool returned_before_the_call = removed.load();
        release.release();
        caller.join();
        remover.join();

        QVERIFY(!returned_before_the_call);
        QVERIFY(!removed_while_running.load());
        QVERIFY(removed.load());
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestSeam)
#include "test_seam.moc"
