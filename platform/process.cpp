#include "platform/process.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

#include <clocale>
#include <cstring>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonebird {

namespace {

// Qt's X11 platform loads the GL driver (with Mesa: llvmpipe and LLVM,
// 15-25 MiB and about 0.3 s of the start) as soon as anything asks for an
// OpenGL context, although the pages and the window are drawn in software.
// "none" keeps it out; it is set only while the application object is made,
// so that programs started from ours (a browser for the home page) do not
// inherit it.
constexpr char kGlIntegration[] = "QT_XCB_GL_INTEGRATION";
bool g_glIntegrationSet = false;

// A value in a D-Bus address: bytes other than [-0-9A-Za-z_/.] as %XX, so
// that no ',', ';' or '=' in a folder name can add to the address.
QByteArray escapedAddressValue(const QByteArray &value)
{
    QByteArray out;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        const bool plain = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                           c == '-' || c == '_' || c == '/' || c == '.';
        if (plain)
            out += c;
        else
            out += '%' + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return out;
}

// Whether a loaded object writes into its own code when it is relocated
// (text relocations): its code pages are then its own, not the file's.
bool hasTextRelocations(const dl_phdr_info &object)
{
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = object.dlpi_phdr[i];
        if (segment.p_type != PT_DYNAMIC)
            continue;
        for (auto *entry = reinterpret_cast<const ElfW(Dyn) *>(object.dlpi_addr + segment.p_vaddr);
             entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_TEXTREL || (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)))
                return true;
        }
    }
    return false;
}

// Called for each loaded object while the loader's list is held: no object
// is unloaded meanwhile, so every range handed to madvise is still its own.
int dropUnwrittenSegments(dl_phdr_info *object, size_t, void *pageSize)
{
    const auto page = *static_cast<const uintptr_t *>(pageSize);
    // The kernel's own page of code (vDSO) is no file's.
    if (object->dlpi_name && std::strncmp(object->dlpi_name, "linux-", 6) == 0)
        return 0;
    if (hasTextRelocations(*object))
        return 0;
    // What is made read-only after relocation was written before.
    uintptr_t relroStart = 0;
    uintptr_t relroEnd = 0;
    for (int i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = object->dlpi_phdr[i];
        if (segment.p_type == PT_GNU_RELRO) {
            relroStart = object->dlpi_addr + segment.p_vaddr;
            relroEnd = relroStart + segment.p_memsz;
        }
    }
    for (int i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = object->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) || segment.p_filesz == 0)
            continue;
        const uintptr_t begin = object->dlpi_addr + segment.p_vaddr;
        const uintptr_t end = begin + segment.p_filesz;
        if (begin < relroEnd && relroStart < end)
            continue;
        // Whole pages of this segment only: a page it shares with another
        // segment is left alone.
        const uintptr_t first = (begin + page - 1) & ~(page - 1);
        const uintptr_t last = end & ~(page - 1);
        if (first < last)
            ::madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
    }
    return 0;
}

} // namespace

QByteArray sessionBusAddress(const QByteArray &given, const QString &runtimeDir)
{
    if (!given.isEmpty())
        return given;
    if (runtimeDir.startsWith(u'/')) {
        const QByteArray socket = QFile::encodeName(runtimeDir) + "/bus";
        struct stat st {};
        if (::stat(socket.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid())
            return "unix:path=" + escapedAddressValue(socket);
    }
    return kNoSessionBus;
}

void prepareProcess()
{
    // glibc gives each thread that allocates its own heap arena (up to 8 per
    // core); the page engine's threads leave each of them with free pages
    // it keeps. Two arenas hold the same data in about 20 MiB less. Before
    // any thread exists.
    mallopt(M_ARENA_MAX, 2);
    // Every library in the process, and the page engine's helper processes,
    // read the bus address from here.
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBusAddress(qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                                                          qEnvironmentVariable("XDG_RUNTIME_DIR")));
    if (qEnvironmentVariableIsEmpty(kGlIntegration)) {
        qputenv(kGlIntegration, "none");
        g_glIntegrationSet = true;
    }
}

void afterApplicationCreated()
{
    if (g_glIntegrationSet) {
        qunsetenv(kGlIntegration);
        g_glIntegrationSet = false;
    }
    std::setlocale(LC_NUMERIC, "C");
    static QTranslator translator;
    if (translator.load(QStringLiteral("qtbase_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translator);
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

void trimHeap()
{
    malloc_trim(0);
}

void trimWorkingSet()
{
    // Private mappings of a file that were never written hold nothing but
    // the file's pages: without them, a later read maps the same pages from
    // the file cache again.
    uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    dl_iterate_phdr(&dropUnwrittenSegments, &page);
    malloc_trim(0);
}

} // namespace tonebird
