// The player's saved servers file: its round trip in the program's JSON layout, members of others
// kept, and damaged files refused without being touched.

#include "core/error.h"
#include "core/json_file.h"
#include "core/saved_servers.h"
#include "support/files.h"
#include "support/test_main.h"
#include "support/working_folder.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tillmesh;

class SavedServersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void round_trip_keeps_order_and_unknown_members()
    {
        QTemporaryDir dir;
        // Declared after `dir` and so destroyed first: the working folder is left before the
        // temporary folder is removed, which Windows refuses for a process's current folder.
        const tillmesh::test::WorkingFolder work(dir.path());
        QCOMPARE(saved_server_list(load_saved_servers()).size(), std::size_t(0)); // no file yet

        // A foreign member on each level, "note" beside the list and "pinned" inside an entry: the
        // comparison of the saved bytes shows whether either gets lost.
        test::write_file(QString::fromLatin1(SERVERS_FILE),
                         "{\"note\": \"mine\", \"servers\": [{\"modlist_url\": \"http://a/feed\", \"name\": \"A\", "
                         "\"pinned\": true}]}");
        Json document = load_saved_servers();
        QVERIFY(add_saved_server(document, u"http://b/feed?code=1"_s, u"Hof Süd"_s));
        // The address identifies a server: this one is already listed, so nothing is added and the
        // name "again" must not turn up in the saved text.
        QVERIFY(!add_saved_server(document, u"http://a/feed"_s, u"again"_s));
        QVERIFY(add_saved_server(document, u"http://c/feed"_s, QString()));
        QVERIFY(rename_saved_server(document, u"http://a/feed"_s, u"A neu"_s));
        // False means that nothing changed: here the name is already "A neu", on the next line no
        // entry has that address. The answered flag keeps to the same rule.
        QVERIFY(!rename_saved_server(document, u"http://a/feed"_s, u"A neu"_s));
        QVERIFY(!rename_saved_server(document, u"http://z/feed"_s, u"Z"_s));
        QVERIFY(set_saved_server_answered(document, u"http://c/feed"_s, false));
        QVERIFY(!set_saved_server_answered(document, u"http://c/feed"_s, false));
        QVERIFY(!set_saved_server_answered(document, u"http://z/feed"_s, true));
        QVERIFY(remove_saved_server(document, u"http://c/feed"_s));
        QVERIFY(!remove_saved_server(document, u"http://c/feed"_s));
        save_saved_servers(document);

        // The program's JSON layout: 4 blanks, ASCII escapes, members in their places.
        const QByteArrayList lines{
            "{",
            "    \"note\": \"mine\",",
            "    \"servers\": [",
            "        {",
            "            \"modlist_url\": \"http://a/feed\",",
            "            \"name\": \"A neu\",",
            "            \"pinned\": true",
            "        },",
            "        {",
            "            \"modlist_url\": \"http://b/feed?code=1\",",
            "            \"name\": \"Hof S\\u00fcd\"",
            "        }",
            "    ]",
            "}",
        };
        // Takes the line end from the JSON writer itself, so the expectation holds for either
        // kind. The array has an element because an empty one would be dumped as "[]", without a
        // line break to look at.
        const QByteArray line_end = dump_json(Json::array({1})).contains("\r\n") ? "\r\n" : "\n";
        const QByteArray expected = lines.join(line_end);
        QCOMPARE(test::read_file(QString::fromLatin1(SERVERS_FILE)), expected);

        const Json again = load_saved_servers();
        const std::vector<SavedServer> list = saved_server_list(again);
        QCOMPARE(list.size(), std::size_t(2));
        QCOMPARE(list[1].modlist_url, u"http://b/feed?code=1"_s);
        QCOMPARE(list[1].name, u"Hof Süd"_s);
        QCOMPARE(saved_server_name(again, u"http://a/feed"_s), u"A neu"_s);
        QCOMPARE(saved_server_name(again, u"http://a/feed/"_s), QString()); // exact addresses
        QVERIFY(has_saved_server(again, u"http://b/feed?code=1"_s));
        QCOMPARE(list[1].answered, std::nullopt); // not asked yet

        Json known = Json::parse("{\"servers\": [{\"modlist_url\": \"u\", \"answered\": false}, "
                                 "{\"modlist_url\": \"v\", \"answered\": \"yes\"}]}");
        QCOMPARE(saved_server_list(known)[0].answered, std::optional<bool>(false));
        // An "answered" that is no boolean counts as not asked yet instead of making the list
        // fail; setting it then replaces "yes" by true and reports a change.
        QCOMPARE(saved_server_list(known)[1].answered, std::nullopt);
        QVERIFY(set_saved_server_answered(known, u"v"_s, true));
        QCOMPARE(saved_server_list(known)[1].answered, std::optional<bool>(true));
    }

    void damaged_file_is_refused_and_left_alone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cut off") << QByteArray("{\"servers\": [{\"modlist_url\": \"http://a");
        QTest::newRow("not an object") << QByteArray("[\"http://a/feed\"]");
        QTest::newRow("servers not a list") << QByteArray("{\"servers\": {\"modlist_url\": \"http://a\"}}");
        QTest::newRow("an entry not an object") << QByteArray("{\"servers\": [\"http://a/feed\"]}");
        QTest::newRow("an entry without an address") << QByteArray("{\"servers\": [{\"name\": \"A\"}]}");
        QTest::newRow("an address that is no text") << QByteArray("{\"servers\": [{\"modlist_url\": 5}]}");
        QTest::newRow("a name that is no text") << QByteArray("{\"servers\": [{\"modlist_url\": \"u\", \"name\": 1}]}");
        // The byte fc is "ü" in the Western ANSI code page but cannot occur in UTF-8. The "d" is
        // written as \x64 because a hex escape takes in every hex digit that follows, so "\xfcd"
        // would be one number too large for a char.
        QTest::newRow("ANSI code page") << QByteArray(
            "{\"servers\": [{\"modlist_url\": \"u\", \"name\": \"S\xfc\x64\"}]}");
    }
    void damaged_file_is_refused_and_left_alone()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const tillmesh::test::WorkingFolder work(dir.path());
        test::write_file(QString::fromLatin1(SERVERS_FILE), bytes);
        QString failure;
        try {
            load_saved_servers();
        } catch (const Error& e) {
            failure = e.text();
        }
        // `failure` is still empty if nothing was thrown, so this one check fails for a file that
        // was accepted as well as for a message that does not name the file.
        QVERIFY2(failure.contains(QString::fromLatin1(SERVERS_FILE)), qPrintable(failure));
        QCOMPARE(test::read_file(QString::fromLatin1(SERVERS_FILE)), bytes);
        // The lookup that reads the file by itself does not pass the refusal on: it gives an empty
        // name, even in the rows whose entry has the address "u".
        QCOMPARE(saved_server_name_in_file(u"u"_s), QString());
    }
};

TILLMESH_TEST_GUILESS_MAIN(SavedServersTest)
#include "test_saved_servers.moc"
