// Qt's own texts (message box buttons) in German, from the folder layouts the program meets: an
// installed Qt, and a copy deployed by windeployqt, which ships one merged "qt_de.qm" and no
// "qtbase_de.qm".

#include "support/test_main.h"
#include "ui/qt_translations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

using namespace Qt::StringLiterals;
using tillmesh::Json;

namespace {

// The base module's German texts as Qt ships them; a merged deployment file holds the same texts.
QString installed_qtbase_de()
{
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(u"qtbase_de.qm"_s);
}

QString plain_button_text(QMessageBox& box, QMessageBox::StandardButton which)
{
    // Button texts may carry an '&' that marks the shortcut letter, so "&Ja" and "Ja" count as the
    // same text.
    return box.button(which)->text().remove(u'&');
}

} // namespace

class TestQtTranslations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Every row copies this file, so its absence is reported once here; when initTestCase
        // fails, QtTest runs none of the rows.
        QVERIFY2(QFile::exists(installed_qtbase_de()),
                 qPrintable(installed_qtbase_de() + u" is missing (Debian: qt6-translations-l10n)"_s));
    }

    void buttons_follow_the_folders_and_the_language_data()
    {
        // Files per folder, separated by '|' between folders and ',' inside one.
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("no");
        QTest::newRow("deployed: only the merged qt_de") << u"qt_de.qm"_s << u"de"_s << u"Ja"_s << u"Nein"_s;
        QTest::newRow("only qtbase_de") << u"qtbase_de.qm"_s << u"de"_s << u"Ja"_s << u"Nein"_s;
        QTest::newRow("both") << u"qt_de.qm,qtbase_de.qm"_s << u"de"_s << u"Ja"_s << u"Nein"_s;
        // The leading '|' splits into an empty first part and "qt_de.qm": folder 0 stays empty and
        // folder 1 holds the file.
        QTest::newRow("second folder beside the program") << u"|qt_de.qm"_s << u"de"_s << u"Ja"_s << u"Nein"_s;
        // The copy named qt_fr.qm holds German texts as well, so "Yes" shows that the file was
        // passed over for its name.
        QTest::newRow("no German file") << u"qt_fr.qm"_s << u"de"_s << u"Yes"_s << u"No"_s;
        QTest::newRow("English wanted") << u"qt_de.qm,qtbase_de.qm"_s << u"en"_s << u"Yes"_s << u"No"_s;
        // The null string, unlike an empty one, makes the test leave the "language" key out of the
        // settings.
        QTest::newRow("no language is German") << u"qt_de.qm"_s << QString() << u"Ja"_s << u"Nein"_s;
    }

    void buttons_follow_the_folders_and_the_language()
    {
        QFETCH(QString, layout);
        QFETCH(QString, language);
        QFETCH(QString, yes);
        QFETCH(QString, no);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        QStringList folders;
        const QStringList folder_files = layout.split(u'|');
        for (qsizetype i = 0; i < folder_files.size(); ++i) {
            const QString folder = root.filePath(QString::number(i));
            QVERIFY(QDir().mkpath(folder));
            folders.append(folder);
            // An empty part yields no names, so its folder exists without files.
            for (const QString& name : folder_files[i].split(u',', Qt::SkipEmptyParts))
                QVERIFY(QFile::copy(installed_qtbase_de(), QDir(folder).filePath(name)));
        }

        const Json cfg = language.isNull() ? Json::object() : Json{{"language", language.toStdString()}};
        const QList<QTranslator*> translators = tillmesh::install_qt_translations(*qApp, cfg, folders);
        // Translators are installed in the application and outlive a row; left there, they would
        // turn a later English row German. The guard also runs when a QCOMPARE below returns
        // early, and before root deletes the files.
        const auto remove = qScopeGuard([translators] {
            for (QTranslator* translator : translators) {
                QCoreApplication::removeTranslator(translator);
                delete translator;
            }
        });

        // Made only after the install, so the button texts are looked up with the translators in
        // place.
        QMessageBox box(QMessageBox::Question, u"t"_s, u"?"_s, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(plain_button_text(box, QMessageBox::Yes), yes);
        QCOMPARE(plain_button_text(box, QMessageBox::No), no);
    }
};

TILLMESH_TEST_MAIN(TestQtTranslations)
#include "test_qt_translations.moc"
