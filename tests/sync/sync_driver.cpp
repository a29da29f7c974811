// A sync run in a program of its own, for tests that need two programs on one mods folder: reads
// the settings file of its working folder, runs one sync on its main thread and prints every log
// line on standard output. The backup question is answered no. With "--hold" the run waits at its
// first download progress (a piece of the first archive is in its ".part"): it prints "gehalten"
// and goes on when a line (or the end) arrives on standard input. Exit code 0 when the run ended
// without an error escaping it, 1 otherwise.

#include "core/diagnostics.h"
#include "core/error.h"
#include "core/seam.h"
#include "core/settings.h"
#include "sync/sync_run.h"

#include <QCoreApplication>
#include <QStringList>

#include <exception>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

namespace {

class PrintingLog final : public tillmesh::LogSink {
public:
    void insert_end(const QString& text) override
    {
        line_ += text;
        while (line_.contains(u'\n')) {
            const qsizetype end = line_.indexOf(u'\n');
            tillmesh::print_stdout_line(line_.left(end));
            line_.remove(0, end + 1);
        }
    }
    void see_end() override {}

private:
    QString line_;
};

class HoldingBar final : public tillmesh::ProgressBar {
public:
    explicit HoldingBar(bool hold) : hold_(hold) {}
    void set(double value) override
    {
        if (!hold_ || value <= 0.0 || value >= 1.0)
            return;
        hold_ = false;
        tillmesh::print_stdout_line(u"gehalten"_s);
        std::string line;
        std::getline(std::cin, line);
    }

private:
    bool hold_;
};

class NoBar final : public tillmesh::ProgressBar {
public:
    void set(double) override {}
};

class NoLabel final : public tillmesh::TextLabel {
public:
    void set_text(const QString&) override {}
};

class AnswerNo final : public tillmesh::YesNoQuestion {
public:
    bool ask(const QString&, const QString&) override { return false; }
};

} // namespace

int main(int argc, char** argv)
{
    const QCoreApplication app(argc, argv);
    PrintingLog log;
    HoldingBar mod_bar(QCoreApplication::arguments().contains(u"--hold"_s));
    NoBar total_bar;
    NoLabel label;
    AnswerNo question;
    try {
        tillmesh::Settings cfg(tillmesh::load_config());
        tillmesh::sync(cfg, tillmesh::SyncView{log, mod_bar, total_bar, label, question});
    } catch (const std::exception& e) {
        tillmesh::print_stdout_line(u"FEHLER: "_s + tillmesh::error_text(e));
        return 1;
    }
    return 0;
}
