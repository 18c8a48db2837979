#include "ProcessMemoryScan.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kestrel {

namespace {

constexpr unsigned kMask = MaskedText<1>::kMask;

struct Mapping {
    std::uintptr_t start;
    std::uintptr_t end;
    std::string line;
};

// Only writable mappings can hold a copy made at run time; the kernel's own
// pages ([vvar], [vsyscall]) cannot be read this way. Reservations of a
// gigabyte and more are AddressSanitizer's shadow memory, which holds no
// program data and is far too large to read.
constexpr std::uintptr_t kLargestScanned = std::uintptr_t{1} << 30;

std::vector<Mapping> WritableMappings() {
    std::vector<Mapping> mappings;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w' ||
            line.find("[vvar]") != std::string::npos ||
            line.find("[vsyscall]") != std::string::npos) {
            continue;
        }
        const std::size_t dash = range.find('-');
        const Mapping m{std::stoull(range.substr(0, dash), nullptr, 16),
                        std::stoull(range.substr(dash + 1), nullptr, 16), line};
        if (m.end - m.start < kLargestScanned) {
            mappings.push_back(m);
        }
    }
    return mappings;
}

bool MatchesAt(const unsigned char* bytes, std::string_view maskedPiece) {
    for (std::size_t j = 0; j < maskedPiece.size(); ++j) {
        if ((bytes[j] ^ kMask) != static_cast<unsigned char>(maskedPiece[j])) {
            return false;
        }
    }
    return true;
}

// Whether the `run` bytes at `bytes` are a piece of the needle.
bool PieceAt(const unsigned char* bytes, std::string_view maskedNeedle, std::size_t run) {
    for (std::size_t k = 0; k + run <= maskedNeedle.size(); ++k) {
        if (MatchesAt(bytes, maskedNeedle.substr(k, run))) {
            return true;
        }
    }
    return false;
}

// The window the memory is read into: a mapping of its own, left out of
// the scan (it holds what was just read) and wiped afterwards.
class ReadWindow {
public:
    static constexpr std::size_t kSize = 1 << 20;
    ReadWindow() {
        void* p =
            ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_pBytes = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
    }
    ~ReadWindow() {
        if (m_pBytes != nullptr) {
            explicit_bzero(m_pBytes, kSize);
            ::munmap(m_pBytes, kSize);
        }
    }
    ReadWindow(const ReadWindow&) = delete;
    ReadWindow& operator=(const ReadWindow&) = delete;
    unsigned char* Bytes() const { return m_pBytes; }
    bool Contains(const Mapping& m) const {
        const auto start = reinterpret_cast<std::uintptr_t>(m_pBytes);
        return m.start < start + kSize && start < m.end;
    }

private:
    unsigned char* m_pBytes = nullptr;
};

}  // namespace

std::vector<MemoryHit> FindInProcessMemory(std::string_view maskedNeedle, std::size_t run) {
    std::vector<MemoryHit> hits;
    const std::size_t n = std::min(run, maskedNeedle.size());
    // A first byte that begins no piece is passed over at once.
    bool starts[256] = {};
    for (std::size_t k = 0; k + n <= maskedNeedle.size(); ++k) {
        starts[static_cast<unsigned char>(maskedNeedle[k]) ^ kMask] = true;
    }
    ReadWindow window;
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (mem < 0 || window.Bytes() == nullptr || n == 0) {
        hits.push_back({"cannot read /proc/self/mem", 0});
        if (mem >= 0) {
            ::close(mem);
        }
        return hits;
    }
    const std::vector<Mapping> mappings = WritableMappings();
    for (const Mapping& m : mappings) {
        if (window.Contains(m)) {
            continue;
        }
        // Consecutive reads overlap by n - 1 bytes so that a copy across
        // two reads is seen.
        for (std::uintptr_t at = m.start; at < m.end;) {
            const std::size_t want = std::min<std::uintptr_t>(ReadWindow::kSize, m.end - at);
            const ssize_t got = ::pread(mem, window.Bytes(), want, static_cast<off_t>(at));
            if (got <= 0) {
                break;
            }
            const auto length = static_cast<std::size_t>(got);
            const unsigned char* bytes = window.Bytes();
            for (std::size_t i = 0; i + n <= length; ++i) {
                if (starts[bytes[i]] && PieceAt(bytes + i, maskedNeedle, n)) {
                    hits.push_back({m.line, static_cast<std::size_t>(at - m.start) + i});
                    // One hit per copy, not one per byte of it.
                    while (i + 1 + n <= length && PieceAt(bytes + i + 1, maskedNeedle, n)) {
                        ++i;
                    }
                }
            }
            if (at + length >= m.end || length < n) {
                break;
            }
            at += length - (n - 1);
        }
    }
    ::close(mem);
    return hits;
}

}  // namespace kestrel
