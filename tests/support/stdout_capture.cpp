#include "support/stdout_capture.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define tm_dup _dup
#define tm_dup2 _dup2
#define tm_close _close
#define tm_fileno _fileno
#else
#include <unistd.h>
#define tm_dup dup
#define tm_dup2 dup2
#define tm_close close
#define tm_fileno fileno
#endif

namespace tillmesh::test {

StdoutCapture::StdoutCapture()
{
    if (!file_.open())
        return;
    std::fflush(stdout);
    saved_ = tm_dup(1);
    tm_dup2(static_cast<int>(file_.handle()), 1);
}

StdoutCapture::~StdoutCapture()
{
    finish();
}

QByteArray StdoutCapture::finish()
{
    if (saved_ >= 0) {
        std::fflush(stdout);
        tm_dup2(saved_, 1);
        tm_close(saved_);
        saved_ = -1;
    }
    if (!file_.isOpen())
        return {};
    file_.seek(0);
    return file_.readAll();
}

} // namespace tillmesh::test
