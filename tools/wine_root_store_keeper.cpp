// Keeps Wine's import of the system's root certificates from stalling the test suite.
//
// Under Wine, the first process of a prefix that opens the ROOT certificate store creates a named
// semaphore, imports the Linux system's root certificates into the registry and only then
// releases the semaphore; every process that finds the semaphore already there waits on it
// without a time limit. A process that ends while it holds it (a test that kills a program it
// started, a program that ends itself) leaves every later one in the prefix waiting for ever.
// Run once before the suite, this program does the import, then holds the semaphore open and
// released for as long as the prefix's processes live: the import is done once, and no process
// holds the semaphore longer than its own wait and release. Windows itself has no such lock.
//
//   wine_root_store_keeper.exe <file>   writes <file> once it holds the semaphore, then waits
//                                      until the Wine server ends it

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wine_root_store_keeper <ready file>\n");
        return 2;
    }
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr) {
        std::fprintf(stderr, "the ROOT store does not open (error %lu)\n", GetLastError());
        return 1;
    }
    CertCloseStore(store, 0);
    // Created released (count 1), as the importer leaves it.
    HANDLE held = CreateSemaphoreW(nullptr, 1, 1, L"crypt32_root_semaphore");
    if (held == nullptr) {
        std::fprintf(stderr, "the semaphore cannot be held (error %lu)\n", GetLastError());
        return 1;
    }
    std::FILE* ready = std::fopen(argv[1], "w");
    if (ready == nullptr || std::fclose(ready) != 0) {
        std::fprintf(stderr, "%s cannot be written\n", argv[1]);
        return 1;
    }
    Sleep(INFINITE);
    return 0;
}
