#pragma once

// POSIX names that the shared code uses and the Windows C library lacks.
// Every C++ file of the Windows build gets this first (a forced include).
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <cstddef>

// Password files are read as bytes and not passed on to child processes.
#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif

// Zeroes memory in a way the compiler cannot drop as a dead store.
inline void explicit_bzero(void* memory, std::size_t size) {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(memory);
    while (size-- > 0) {
        *bytes++ = 0;
    }
}

// Windows grants access by access control lists, and its C library reports
// every file it can write as readable and writable by all (0666). So no
// POSIX mode bit says whether others may read a file: the group and other
// read bits are given as none, and a check of them finds nothing to warn of.
#undef S_IRGRP
#undef S_IROTH
#define S_IRGRP 0
#define S_IROTH 0
