// Which server mod names may become archive file names in the mods folder.

#include "support/test_main.h"
#include "sync/mod_name.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestModName : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void is_safe_mod_name_data();
    void is_safe_mod_name();
};

// Each row is a name as the server lists it, still without ".zip". The rows start with accepted
// names, go on with refused ones and end with four accepted names that look doubtful.
void TestModName::is_safe_mod_name_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");

    QTest::newRow("plain") << u"FS25_Tractor"_s << true;
    QTest::newRow("blank and umlaut inside") << u"Mod mit Ümlaut"_s << true;
    QTest::newRow("empty: the archive .zip") << QString() << true;
    QTest::newRow("dots inside") << u"my.mod.v2"_s << true;
    QTest::newRow("leading dot") << u".hidden"_s << true;
    QTest::newRow("three dots inside a name") << u"a...b"_s << true;
    // A device name counts just when it is the whole part before the first dot: "CONSOLE" and
    // "mod.con" pass, while "con.tar" and "nul.a.b" further down are refused.
    QTest::newRow("device name inside a longer name") << u"CONSOLE"_s << true;
    QTest::newRow("device name after the first dot") << u"mod.con"_s << true;
    // Port names have a single digit: "COM1" and "com9" are refused below, but a second digit
    // makes an ordinary name.
    QTest::newRow("COM10 is no device") << u"COM10"_s << true;
    QTest::newRow("brackets and ampersand") << u"[Pack] A & B (1)"_s << true;

    QTest::newRow("slash") << u"a/b"_s << false;
    QTest::newRow("leading slash") << u"/etc/passwd"_s << false;
    QTest::newRow("parent by slash") << u"../escape"_s << false;
    QTest::newRow("backslash") << u"a\\b"_s << false;
    QTest::newRow("parent by backslash") << u"..\\escape"_s << false;
    // On Windows "C:evil" is a path relative to drive C's current folder, and "mod:stream" names a
    // data stream inside the file "mod"; neither would create the expected file in the mods
    // folder.
    QTest::newRow("colon: drive") << u"C:evil"_s << false;
    QTest::newRow("colon: data stream") << u"mod:stream"_s << false;
    // One and two dots are refused as they stand, although ".zip" is still to be appended; three
    // dots, in the last row, have no special meaning and pass.
    QTest::newRow("dot") << u"."_s << false;
    QTest::newRow("two dots") << u".."_s << false;
    QTest::newRow("CON") << u"CON"_s << false;
    QTest::newRow("con lower case") << u"con"_s << false;
    QTest::newRow("con with an extension") << u"con.tar"_s << false;
    QTest::newRow("Prn mixed case") << u"Prn"_s << false;
    QTest::newRow("AUX") << u"AUX"_s << false;
    QTest::newRow("nul with two extensions") << u"nul.a.b"_s << false;
    QTest::newRow("COM1") << u"COM1"_s << false;
    QTest::newRow("com9") << u"com9"_s << false;
    QTest::newRow("LPT1") << u"LPT1"_s << false;
    QTest::newRow("lpt9.txt") << u"lpt9.txt"_s << false;
    // Windows reads the superscript digits ¹, ² and ³ in port names like ordinary ones, so the
    // check has to know more than the ASCII digits.
    QTest::newRow("COM superscript one") << u"COM¹"_s << false;
    // The blanks before the dot must be dropped before the comparison: "CON  .x" gives "CON  ",
    // which is the device once trimmed.
    QTest::newRow("device name with blanks before the dot") << u"CON  .x"_s << false;
    QTest::newRow("less than") << u"a<b"_s << false;
    QTest::newRow("greater than") << u"a>b"_s << false;
    QTest::newRow("double quote") << u"a\"b"_s << false;
    QTest::newRow("pipe") << u"a|b"_s << false;
    QTest::newRow("question mark") << u"what?"_s << false;
    QTest::newRow("asterisk") << u"a*"_s << false;
    QTest::newRow("tab") << u"a\tb"_s << false;
    QTest::newRow("line break") << u"a\nb"_s << false;
    // Built from pieces with QChar(0), so the string is three characters long and the check has to
    // look past the NUL instead of stopping there.
    QTest::newRow("NUL character") << QString(u"a"_s + QChar(0) + u"b"_s) << false;
    QTest::newRow("DEL character") << QString(u"a"_s + QChar(0x7f)) << false;
    // The part before the first dot is "CON", hence the refusal; the final dot alone is no reason,
    // as "mod." in the next row shows.
    QTest::newRow("device name with a final dot") << u"CON."_s << false;
    // The archive's name ends in ".zip" in any case, so a final dot or blank stays inside it.
    QTest::newRow("ends in a dot: Mod..zip") << u"mod."_s << true;
    QTest::newRow("ends in a blank") << u"mod "_s << true;
    QTest::newRow("only a blank") << u" "_s << true;
    QTest::newRow("three dots: a plain name") << u"..."_s << true;
}

void TestModName::is_safe_mod_name()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(tillmesh::is_safe_mod_name(name), safe);
}

TILLMESH_TEST_GUILESS_MAIN(TestModName)
#include "test_mod_name.moc"
