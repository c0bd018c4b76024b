#pragma once
// A write hook that makes one folder behave as a full filesystem, for tests that may not mount
// one. Linked into a test program, it is armed by bjtFullDiskArm(); preloaded into another
// program (LD_PRELOAD), by BJT_FULL_DISK_FOLDER and BJT_FULL_DISK_FREE in its environment.
// Once armed, write(), pwrite() and writev() to a file inside the folder take at most the
// bytes still free (shared by every file there) and then fail with ENOSPC, as the kernel does
// on a full disk: a short count first, then -1. Every other descriptor writes as usual.

extern "C" {

// Arms the hook: `folder` (an absolute, canonical path) has `freeBytes` left.
void bjtFullDiskArm(const char* folder, long long freeBytes);
// Writes in the folder go through again.
void bjtFullDiskDisarm();
}
