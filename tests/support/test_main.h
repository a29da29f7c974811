#pragma once

// The main function of a test program, as QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN
// make it, except for the end: on Windows a test program ends the way the program itself does
// (end_process_now, no library teardown). After main returns, Windows' ExitProcess cuts off every
// other thread and then runs the DLLs' teardown; a thread of Qt's or of the system's own that was
// cut off mid-way can leave the teardown waiting for ever (seen under Wine in the sync tests with
// all of our workers joined). Elsewhere the program returns, so that the sanitizers' checks at
// exit still run.

#include "ui/ui_platform.h"

#include <QTest>

#ifdef Q_OS_WIN
#define TILLMESH_TEST_END(code) tillmesh::end_process_now(code)
#else
#define TILLMESH_TEST_END(code) return code
#endif

#define TILLMESH_TEST_MAIN_WRAPPER(TestObject, ...)                                                                    \
    static int tillmesh_run_test_object(int argc, char* argv[])                                                        \
    {                                                                                                                  \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                             \
        __VA_ARGS__                                                                                                    \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }                                                                                                                  \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        TILLMESH_TEST_END(tillmesh_run_test_object(argc, argv));                                                       \
    }

#define TILLMESH_TEST_MAIN(TestObject) TILLMESH_TEST_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP())
#define TILLMESH_TEST_GUILESS_MAIN(TestObject)                                                                         \
    TILLMESH_TEST_MAIN_WRAPPER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
#define TILLMESH_TEST_APPLESS_MAIN(TestObject) TILLMESH_TEST_MAIN_WRAPPER(TestObject)
