// Fixed memory blocks and the single-byte string calls. The block table lets GlobalLock and
// GlobalFree refuse a handle that names no living block instead of touching freed memory.
#include "vigil/platform/memory.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "vigil/platform/fault.h"
#include "vigil/platform/winsock.h"

namespace plat {

namespace {
std::unordered_map<HGLOBAL, size_t>& blocks() {
  static std::unordered_map<HGLOBAL, size_t> table;
  return table;
}
}  // namespace

HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes) {
  if (int code = fault::take(fault::Call::GlobalAlloc)) {
    WSASetLastError(code);
    return 0;
  }
  if ((flags & ~GMEM_ZEROINIT) != GMEM_FIXED) {
    WSASetLastError(WSAEINVAL);
    return 0;
  }
  // A zero-byte request still yields a distinct block, as the handle must be unique.
  void* p =
      (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!p) {
    WSASetLastError(WSAENOBUFS);
    return 0;
  }
  // For fixed memory the handle is the address, as on the platform this stands in for.
  HGLOBAL h = reinterpret_cast<HGLOBAL>(p);
  blocks()[h] = bytes;
  return h;
}

void* GlobalLock(HGLOBAL block) {
  if (!blocks().count(block)) return nullptr;
  return reinterpret_cast<void*>(block);
}

int GlobalUnlock(HGLOBAL) { return 0; }

HGLOBAL GlobalFree(HGLOBAL block) {
  auto it = blocks().find(block);
  if (it == blocks().end()) return block;
  blocks().erase(it);
  std::free(reinterpret_cast<void*>(block));
  return 0;
}

int lstrlenA(const char* s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

char* lstrcpyA(char* dst, const char* src) {
  if (!dst || !src) return nullptr;
  return std::strcpy(dst, src);
}

}  // namespace plat
