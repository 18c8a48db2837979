#pragma once

// The two POSIX names that the command-line front end's password readers use
// and the Windows C library lacks. Given to those files only (forced include).
#include <fcntl.h>
#include <string.h>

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
