#include "module_imports.h"

#include <windows.h>

// The runtime's fix-up of data taken from DLLs (type information, for one),
// which the program's start-up runs; it guards itself against a second run.
extern "C" void _pei386_runtime_relocator(void);

namespace {

typedef HMODULE(WINAPI* LoadLibraryFn)(LPCSTR);
typedef FARPROC(WINAPI* GetProcAddressFn)(HMODULE, LPCSTR);
typedef BOOL(WINAPI* VirtualProtectFn)(LPVOID, SIZE_T, DWORD, PDWORD);

volatile LONG s_checked;
// The unwinder's record of this image's frames (its own layout, a few words).
void* s_frames[16];

bool SameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? *a + 32 : *a, y = *b >= 'A' && *b <= 'Z' ? *b + 32 : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// A loaded module from the process's loader list: by its base name, or with
// name NULL the one that holds address.
BYTE* LoadedModule(const char* name, const void* address = NULL) {
    BYTE* peb;
    __asm__("movl %%fs:0x30, %0" : "=r"(peb));
    BYTE* ldr = *(BYTE**)(peb + 0x0C);
    LIST_ENTRY* head = (LIST_ENTRY*)(ldr + 0x0C);
    for (LIST_ENTRY* e = head->Flink; e != head; e = e->Flink) {
        BYTE* entry = (BYTE*)e;
        if (!name) {
            BYTE* base = *(BYTE**)(entry + 0x18);
            ULONG size = *(ULONG*)(entry + 0x20);
            if ((const BYTE*)address >= base && (const BYTE*)address < base + size) return base;
            continue;
        }
        USHORT length = *(USHORT*)(entry + 0x2C);
        const WCHAR* text = *(const WCHAR**)(entry + 0x30);
        char narrow[64];
        int n = length / 2;
        if (!text || n <= 0 || n >= (int)sizeof(narrow)) continue;
        for (int i = 0; i < n; ++i) narrow[i] = text[i] < 128 ? (char)text[i] : '?';
        narrow[n] = 0;
        if (SameName(narrow, name)) return *(BYTE**)(entry + 0x18);
    }
    return NULL;
}

// An export by name; NULL for a forwarder or when it is not there.
void* Export(BYTE* module, const char* name) {
    if (!module) return NULL;
    IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(module + ((IMAGE_DOS_HEADER*)module)->e_lfanew);
    IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!dir.VirtualAddress) return NULL;
    IMAGE_EXPORT_DIRECTORY* ex = (IMAGE_EXPORT_DIRECTORY*)(module + dir.VirtualAddress);
    DWORD* names = (DWORD*)(module + ex->AddressOfNames);
    WORD* ordinals = (WORD*)(module + ex->AddressOfNameOrdinals);
    DWORD* functions = (DWORD*)(module + ex->AddressOfFunctions);
    for (DWORD i = 0; i < ex->NumberOfNames; ++i) {
        if (!SameName((const char*)(module + names[i]), name)) continue;
        DWORD rva = functions[ordinals[i]];
        if (rva >= dir.VirtualAddress && rva < dir.VirtualAddress + dir.Size) return NULL;
        return module + rva;
    }
    return NULL;
}

void* SystemFunction(const char* name) {
    void* f = Export(LoadedModule("kernel32.dll"), name);
    return f ? f : Export(LoadedModule("kernelbase.dll"), name);
}

// The program's start-up code registers its unwinding tables with the
// runtime; without it nothing thrown could pass this image's frames.
void RegisterFrames(BYTE* base, IMAGE_NT_HEADERS* nt, LoadLibraryFn load, GetProcAddressFn find) {
    typedef void (*RegisterFn)(const void*, void*);
    HMODULE gcc = load("libgcc_s_dw2-1.dll");
    RegisterFn reg = gcc ? (RegisterFn)find(gcc, "__register_frame_info") : NULL;
    if (!reg) return;
    // The long name ".eh_frame" stands in the file's string table, which is
    // not mapped: in memory it is the one long-named section that is loaded
    // (the others are debugging data), or ".eh_fram" cut to eight letters.
    IMAGE_SECTION_HEADER* sec = IMAGE_FIRST_SECTION(nt);
    for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++sec) {
        const char* n = (const char*)sec->Name;
        bool cut = n[0] == '.' && n[1] == 'e' && n[2] == 'h' && n[3] == '_' && n[4] == 'f' && n[5] == 'r' &&
                   n[6] == 'a' && n[7] == 'm';
        bool longName = n[0] == '/' && !(sec->Characteristics & IMAGE_SCN_MEM_DISCARDABLE);
        if (cut || longName) {
            reg(base + sec->VirtualAddress, s_frames);
            return;
        }
    }
}

}  // namespace

__attribute__((optimize("no-tree-loop-distribute-patterns"))) void EnsureModuleImports() {
    if (s_checked) return;
    // The linker's image base symbol is absolute, not relocated: the loader
    // list tells where this image really lies.
    BYTE* base = LoadedModule(NULL, (const void*)&EnsureModuleImports);
    // Where this code really runs: an image that was not given its base (and
    // not relocated) must not take another module's tables for its own.
    const BYTE* here;
    __asm__("call 1f\n1: popl %0" : "=r"(here));
    if (!base || LoadedModule(NULL, here) != base) return;
    IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    IMAGE_IMPORT_DESCRIPTOR* d = (IMAGE_IMPORT_DESCRIPTOR*)(base + dir.VirtualAddress);
    // Bound when the first slot no longer holds its name's address.
    if (!dir.VirtualAddress || !d->Name || !d->OriginalFirstThunk ||
        ((IMAGE_THUNK_DATA*)(base + d->FirstThunk))->u1.Function !=
            ((IMAGE_THUNK_DATA*)(base + d->OriginalFirstThunk))->u1.AddressOfData) {
        s_checked = 1;
        return;
    }
    LoadLibraryFn load = (LoadLibraryFn)SystemFunction("LoadLibraryA");
    GetProcAddressFn find = (GetProcAddressFn)SystemFunction("GetProcAddress");
    VirtualProtectFn protect = (VirtualProtectFn)SystemFunction("VirtualProtect");
    if (!load || !find || !protect) return;
    for (; d->Name; ++d) {
        HMODULE module = load((const char*)(base + d->Name));
        if (!module) continue;
        IMAGE_THUNK_DATA* slot = (IMAGE_THUNK_DATA*)(base + d->FirstThunk);
        IMAGE_THUNK_DATA* name = (IMAGE_THUNK_DATA*)(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
        for (; name->u1.AddressOfData; ++slot, ++name) {
            DWORD data = name->u1.AddressOfData;
            FARPROC f = IMAGE_SNAP_BY_ORDINAL(data) ? find(module, (LPCSTR)(ULONG_PTR)IMAGE_ORDINAL(data))
                                                    : find(module, (const char*)((IMAGE_IMPORT_BY_NAME*)(base + data))->Name);
            DWORD old;
            if (protect(slot, sizeof(*slot), PAGE_READWRITE, &old)) {
                slot->u1.Function = (DWORD)(ULONG_PTR)f;
                protect(slot, sizeof(*slot), old, &old);
            }
        }
    }
    _pei386_runtime_relocator();
    RegisterFrames(base, nt, load, find);
    s_checked = 1;
}
