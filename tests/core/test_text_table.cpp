/*
 * Checks how t() turns a key into display text. It takes the language from the settings document,
 * falls back to German unless the value is exactly "en", returns a key without an entry as the
 * text itself, and fills each "{}" with the next argument. The lookup rows run through both
 * overloads, the one for a plain Json document and the one for Settings. A last test compares the
 * keys of the two language maps in LANG.
 */
#include "core/settings.h"
#include "core/text_table.h"
#include "support/test_main.h"

#include <QTest>

using namespace Qt::StringLiterals;
using tillmesh::Json;

class TestTextTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lookup_data();
    void lookup();
    void slots_filled_left_to_right();
    void both_maps_hold_the_same_keys();
};

void TestTextTable::lookup_data()
{
    QTest::addColumn<QString>("settings"); // the settings document as JSON text
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no language key is German") << u"{}"_s << u"ready"_s << u"Bereit"_s;
    QTest::newRow("de") << uR"({"language": "de"})"_s << u"sync_start"_s << u"▶ Sync starten"_s;
    QTest::newRow("en") << uR"({"language": "en"})"_s << u"sync_start"_s << u"▶ Start Sync"_s;
    QTest::newRow("EN selects German") << uR"({"language": "EN"})"_s << u"ready"_s << u"Bereit"_s;
    QTest::newRow("fr selects German") << uR"({"language": "fr"})"_s << u"ready"_s << u"Bereit"_s;
    QTest::newRow("empty selects German") << uR"({"language": ""})"_s << u"ready"_s << u"Bereit"_s;
    QTest::newRow("en with a blank selects German") << uR"({"language": "en "})"_s << u"ready"_s << u"Bereit"_s;
    QTest::newRow("null selects German") << uR"({"language": null})"_s << u"ready"_s << u"Bereit"_s;
    QTest::newRow("number selects German") << uR"({"language": 1})"_s << u"ready"_s << u"Bereit"_s;
    // The value must itself be the text "en"; one wrapped in a list does not count.
    QTest::newRow("array selects German") << uR"({"language": ["en"]})"_s << u"ready"_s << u"Bereit"_s;
    // The key names a settings member, not a text, so it has no entry and comes back unchanged.
    QTest::newRow("unknown key comes back") << uR"({"language": "en"})"_s << u"ls25_folder"_s << u"ls25_folder"_s;
    QTest::newRow("unknown key in German") << u"{}"_s << u"no such key"_s << u"no such key"_s;
    QTest::newRow("emoji and umlaut") << u"{}"_s << u"select_server"_s << u"🚜 Server auswählen"_s;
    QTest::newRow("slot stays without arguments")
        << u"{}"_s << u"cleanup_question"_s << u"{} Mods sind nicht auf dem Server.\nIn Backup verschieben?"_s;
}

void TestTextTable::lookup()
{
    QFETCH(QString, settings);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const Json doc = Json::parse(settings.toStdString());
    QCOMPARE(tillmesh::t(doc, key.toStdString()), expected);
    const tillmesh::Settings shared(doc);
    QCOMPARE(tillmesh::t(shared, key.toStdString()), expected);
}

void TestTextTable::slots_filled_left_to_right()
{
    const tillmesh::Settings en(Json{{"language", "en"}});
    QCOMPARE(tillmesh::t(en, "cleanup_question", 3), u"3 mods are not on server.\nMove to backup?"_s);
    // No language means German here as well. "surplus" has no slot left to fill and is dropped
    // without an error.
    QCOMPARE(tillmesh::t(Json::object(), "cleanup_question", 3, u"surplus"_s),
             u"3 Mods sind nicht auf dem Server.\nIn Backup verschieben?"_s);
    // A key without an entry is itself the text, and its slots are filled as well.
    QCOMPARE(tillmesh::t(Json::object(), "{} and {} and {}", "a", 2), u"a and 2 and {}"_s);
    // An argument holding a slot is not filled again.
    QCOMPARE(tillmesh::t(Json::object(), "{}-{}", "{}", "x"), u"{}-x"_s);
}

void TestTextTable::both_maps_hold_the_same_keys()
{
    const auto& de = tillmesh::LANG.at("de");
    const auto& en = tillmesh::LANG.at("en");
    QCOMPARE(tillmesh::LANG.size(), std::size_t{2});
    // Equal sizes and every German key present in English together mean equal key sets, since a
    // map holds a key once; the loop alone would miss a key that only English has.
    QCOMPARE(de.size(), en.size());
    for (const auto& [key, text] : de)
        QVERIFY2(en.contains(key), key.c_str());
}

TILLMESH_TEST_GUILESS_MAIN(TestTextTable)
#include "test_text_table.moc"
