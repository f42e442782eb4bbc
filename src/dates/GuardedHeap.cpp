// The date reader's heap for C++ objects: every block carries guard bytes behind it, and
// a block whose guard was overwritten when it is freed ends the reader at once. exiv2 has
// been seen writing past a buffer on a damaged file without crashing, with an allocator
// that keeps blocks side by side: the reader would go on, its heap damaged, and answer for
// the next files. Ended, it costs that one file its date, and a new reader takes the rest.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kHead = 16;  // the block's size and a mark; keeps the alignment of new
constexpr std::size_t kGuard = 16;
constexpr std::uint64_t kMark = 0x6b636f6c42724445ULL;
constexpr unsigned char kGuardByte = 0xa5;

void* Allocate(std::size_t size) noexcept {
  if (size > SIZE_MAX - kHead - kGuard) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kHead + size + kGuard));
  if (block == nullptr) return nullptr;
  const std::uint64_t head[2] = {static_cast<std::uint64_t>(size), kMark};
  std::memcpy(block, head, sizeof head);
  std::memset(block + kHead + size, kGuardByte, kGuard);
  return block + kHead;
}

void Free(void* p) noexcept {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kHead;
  std::uint64_t head[2];
  std::memcpy(head, block, sizeof head);
  if (head[1] != kMark) std::abort();
  const unsigned char* guard = block + kHead + head[0];
  for (std::size_t i = 0; i < kGuard; ++i) {
    if (guard[i] != kGuardByte) std::abort();
  }
  std::free(block);
}

void* AllocateOrThrow(std::size_t size) {
  for (;;) {
    if (void* p = Allocate(size)) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
