#pragma once

// The file-system layer of the system the program runs on.
#ifdef _WIN32
#include "engine/fs/WindowsFileSystem.h"
namespace zelmor::fs {
using NativeFileSystem = WindowsFileSystem;
}
#else
#include "engine/fs/PosixFileSystem.h"
namespace zelmor::fs {
using NativeFileSystem = PosixFileSystem;
}
#endif
