// Entry point of dreloCrypt.dll.  The library keeps no state of its own and
// needs no set-up or clean-up per process or thread, so every notification
// is simply acknowledged.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    static_cast<void>(instance);
    static_cast<void>(reason);
    static_cast<void>(reserved);
    return TRUE;
}
