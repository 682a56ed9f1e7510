// Fixed memory blocks (GlobalAlloc family) and the single-byte string calls lstrlenA/lstrcpyA.
// Owns the table of living blocks, so that a bad handle is refused instead of crashing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

using HGLOBAL = uintptr_t;
constexpr uint32_t GMEM_FIXED = 0;
constexpr uint32_t GMEM_ZEROINIT = 0x40;

// Allocates a fixed block of `bytes` bytes (zeroed with GMEM_ZEROINIT). Returns its handle,
// or 0 when no memory can be had (or the "GlobalAlloc" fault is armed). Movable blocks are
// not supported: any flag other than GMEM_FIXED / GMEM_ZEROINIT fails.
HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes);

// The address of a block; it stays valid until GlobalFree. Null for an unknown handle.
void* GlobalLock(HGLOBAL block);

// Fixed blocks carry no lock count: returns 0.
int GlobalUnlock(HGLOBAL block);

// Releases a block. Returns 0 on success, the handle itself when it names no living block.
HGLOBAL GlobalFree(HGLOBAL block);

// Length of a null-terminated byte string; 0 for null.
int lstrlenA(const char* s);

// Copies a null-terminated byte string including its terminator; returns dst, or null when
// either pointer is null.
char* lstrcpyA(char* dst, const char* src);

}  // namespace plat
