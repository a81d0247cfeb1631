// Looks for a text in the memory of the running test process: every
// readable and writable mapping (heap, stacks, anonymous memory), where a
// typed secret could stay after use, in its UTF-16 form (the toolkit's
// strings) and its 8-bit form (bytes made of it).
//
// The text to look for is passed as bytes that never hold it whole: each
// byte is stored XOR 0x5A, so a copy of the needle is not what is found. The
// scan reads through its own mapping, which it leaves out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

// Under AddressSanitizer or ThreadSanitizer the process reserves terabytes
// of readable, writable shadow and allocator space (the heap among it): too
// much to read, so the scan is not made there (the tests say so and skip).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVORA_MEMORY_SCAN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KELVORA_MEMORY_SCAN_SANITIZED 1
#endif
#endif

namespace kelvora::test {

#ifdef KELVORA_MEMORY_SCAN_SANITIZED
inline constexpr bool kMemoryScanUsable = false;
#else
inline constexpr bool kMemoryScanUsable = true;
#endif

inline constexpr unsigned char kScanMask = 0x5A;

// The places where the text (given masked, n bytes) occurs.
inline int CountInProcessMemory(const unsigned char* masked, size_t n) {
    constexpr size_t kChunk = 1 << 20;
    // One private mapping holds the needles and the read buffer.
    const size_t size = 3 * n + kChunk + 64;
    auto* area = static_cast<unsigned char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (area == MAP_FAILED) return -1;
    unsigned char* narrow = area;
    unsigned char* wide = area + n;
    unsigned char* buffer = area + 3 * n;
    for (size_t i = 0; i < n; ++i) {
        narrow[i] = masked[i] ^ kScanMask;
        wide[2 * i] = narrow[i];
        wide[2 * i + 1] = 0;
    }
    int found = 0;
    const int mem = ::open("/proc/self/mem", O_RDONLY);
    FILE* maps = std::fopen("/proc/self/maps", "r");
    char line[512];
    while (mem >= 0 && maps && std::fgets(line, sizeof line, maps)) {
        unsigned long begin = 0;
        unsigned long end = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s", &begin, &end, perms) != 3) continue;
        if (perms[0] != 'r' || perms[1] != 'w') continue;
        if (std::strstr(line, "[vvar]") || std::strstr(line, "[vsyscall]")) continue;
        if (begin <= reinterpret_cast<uintptr_t>(area) && reinterpret_cast<uintptr_t>(area) < end) continue;
        // A reservation this large is no heap or stack of a plain build.
        if (end - begin > (1ul << 32)) continue;
        // Chunks overlap by a needle's length, so nothing is missed at a seam.
        for (unsigned long at = begin; at < end;) {
            const size_t want = size_t(std::min<unsigned long>(kChunk, end - at));
            const ssize_t got = ::pread(mem, buffer, want, off_t(at));
            if (got <= 0) break;
            for (const auto& [needle, length] : {std::pair{narrow, n}, std::pair{wide, 2 * n}}) {
                const unsigned char* p = buffer;
                const unsigned char* last = buffer + got;
                while (p < last) {
                    const void* hit = ::memmem(p, size_t(last - p), needle, length);
                    if (!hit) break;
                    ++found;
                    p = static_cast<const unsigned char*>(hit) + 1;
                }
            }
            if (size_t(got) < want || at + want >= end) break;
            at += want - 2 * n;
        }
    }
    if (maps) std::fclose(maps);
    if (mem >= 0) ::close(mem);
    ::munmap(area, size);
    return found;
}

template <size_t N>
int CountInProcessMemory(const unsigned char (&masked)[N]) {
    return CountInProcessMemory(masked, N);
}

#define KELVORA_MASKED(c) static_cast<unsigned char>((c) ^ kScanMask)
// Markers typed by the tests, stored masked: the tests hold no copy of them.
// "Qz8Wv3Kx" and "Jm4Rt7Np".
inline constexpr unsigned char kTypedMarker[] = {
    KELVORA_MASKED('Q'), KELVORA_MASKED('z'), KELVORA_MASKED('8'), KELVORA_MASKED('W'),
    KELVORA_MASKED('v'), KELVORA_MASKED('3'), KELVORA_MASKED('K'), KELVORA_MASKED('x'),
};
inline constexpr unsigned char kControlMarker[] = {
    KELVORA_MASKED('J'), KELVORA_MASKED('m'), KELVORA_MASKED('4'), KELVORA_MASKED('R'),
    KELVORA_MASKED('t'), KELVORA_MASKED('7'), KELVORA_MASKED('N'), KELVORA_MASKED('p'),
};
#undef KELVORA_MASKED

// Types a masked marker into w, one key at a time.
template <size_t N>
void TypeMasked(QWidget* w, const unsigned char (&masked)[N]) {
    for (unsigned char m : masked) {
        const QString c(QChar(char16_t(m ^ kScanMask)));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, c);
        QCoreApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, c);
        QCoreApplication::sendEvent(w, &release);
    }
}

}  // namespace kelvora::test
