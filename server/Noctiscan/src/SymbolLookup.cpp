// The program's dladdr, ahead of the C library's for every library of the process. The embedded
// database engine checks each function it takes from the Unicode library with dladdr (some
// twenty of them at its first attachment); the C library walks all of that library's several
// thousand symbols for each, some 30 us a call.
//
// Here the symbols of a library are read once, at its first address, into a table by address.
// An address at which a symbol begins is answered from it with the C library's rule: of the
// symbols of the library's hash table (no undefined one at address 0, no absolute or
// thread-local one) that cover the address, the one with the highest address, which is the first
// in the hash table's order of those that begin there. Every other address (one inside a
// function, outside the loaded segments of a named library, in the program itself, in a library
// without a GNU hash table) goes to the C library's dladdr, as does every address when a table
// cannot be made.
//
// Written against the C library alone, like the rest of the program.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using AddressFunction = int (*)(const void*, Dl_info*);

AddressFunction g_address = nullptr;

AddressFunction libraryAddress()
{
    AddressFunction found = __atomic_load_n(&g_address, __ATOMIC_ACQUIRE);
    if (!found) {
        found = reinterpret_cast<AddressFunction>(dlsym(RTLD_NEXT, "dladdr"));
        __atomic_store_n(&g_address, found, __ATOMIC_RELEASE);
    }
    return found;
}

// One address of the table: a symbol that begins there, the first of those in the hash order.
struct Symbol
{
    ElfW(Addr) value; // relative to the library's load address; kEmpty: a free slot
    uint32_t name;    // offset in the string table
};

constexpr ElfW(Addr) kEmpty = ~ElfW(Addr)(0);

struct Segment
{
    ElfW(Addr) begin = 0; // relative to the load address
    ElfW(Addr) end = 0;
};

constexpr int kMaxSegments = 16;
constexpr int kMaxLibraries = 64;

struct Library
{
    const link_map* map = nullptr;
    const void* mapStart = nullptr;
    const ElfW(Dyn)* dynamic = nullptr;
    bool usable = false; // false: the C library's dladdr answers
    Segment segments[kMaxSegments] = {};
    int segmentCount = 0;
    const char* strings = nullptr;
    Symbol* symbols = nullptr; // open addressing by value
    size_t mask = 0;           // slot count - 1
};

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
Library g_libraries[kMaxLibraries];
int g_libraryCount = 0;

// A table address of the dynamic section: the loader has added the load address to most of
// them, not to those of a read-only section.
template <typename T>
const T* dynamicPointer(ElfW(Addr) value, ElfW(Addr) base)
{
    return reinterpret_cast<const T*>(value < base ? value + base : value);
}

struct SegmentSearch
{
    const link_map* map;
    Library* library;
};

int collectSegments(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<SegmentSearch*>(data);
    if (info->dlpi_addr != search->map->l_addr || !info->dlpi_name || std::strcmp(info->dlpi_name, search->map->l_name) != 0)
        return 0;
    Library& library = *search->library;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        if (library.segmentCount == kMaxSegments)
            return -1;
        library.segments[library.segmentCount++] = {header.p_vaddr, header.p_vaddr + header.p_memsz};
    }
    return 1;
}

size_t slotOf(ElfW(Addr) value, size_t mask)
{
    return size_t((value >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask;
}

// Reads the library's segments and symbols; false leaves it to the C library.
bool readLibrary(Library& library)
{
    const link_map* map = library.map;
    SegmentSearch search{map, &library};
    if (dl_iterate_phdr(collectSegments, &search) != 1 || library.segmentCount == 0)
        return false;
    const ElfW(Addr) base = map->l_addr;
    const ElfW(Sym)* symbols = nullptr;
    const char* strings = nullptr;
    ElfW(Xword) stringSize = 0;
    const uint32_t* hash = nullptr;
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
        case DT_SYMTAB: symbols = dynamicPointer<ElfW(Sym)>(entry->d_un.d_ptr, base); break;
        case DT_STRTAB: strings = dynamicPointer<char>(entry->d_un.d_ptr, base); break;
        case DT_STRSZ: stringSize = entry->d_un.d_val; break;
        case DT_GNU_HASH: hash = dynamicPointer<uint32_t>(entry->d_un.d_ptr, base); break;
        default: break;
        }
    }
    if (!symbols || !strings || !hash)
        return false;
    // The GNU hash table: bucket count, first hashed symbol, bloom words (of the address size),
    // buckets, then one chain word per hashed symbol, the last of a chain with bit 0 set.
    const uint32_t bucketCount = hash[0];
    const uint32_t first = hash[1];
    const uint32_t bloomWords = hash[2];
    const uint32_t* buckets = reinterpret_cast<const uint32_t*>(reinterpret_cast<const ElfW(Addr)*>(hash + 4) + bloomWords);
    const uint32_t* chainZero = buckets + bucketCount - first;
    size_t count = 0;
    for (uint32_t bucket = 0; bucket < bucketCount; ++bucket) {
        uint32_t index = buckets[bucket];
        if (index == 0)
            continue;
        do
            ++count;
        while ((chainZero[index++] & 1u) == 0);
    }
    size_t slots = 16;
    while (slots < 2 * count)
        slots *= 2;
    auto* table = static_cast<Symbol*>(std::malloc(slots * sizeof(Symbol)));
    if (!table)
        return false;
    for (size_t i = 0; i < slots; ++i)
        table[i].value = kEmpty;
    const size_t mask = slots - 1;
    for (uint32_t bucket = 0; bucket < bucketCount; ++bucket) {
        uint32_t index = buckets[bucket];
        if (index == 0)
            continue;
        const uint32_t* chain = &chainZero[index];
        do {
            const ElfW(Sym)& symbol = symbols[index];
            if ((symbol.st_shndx != SHN_UNDEF || symbol.st_value != 0) && symbol.st_shndx != SHN_ABS
                && ELF64_ST_TYPE(symbol.st_info) != STT_TLS && symbol.st_name < stringSize && symbol.st_value != kEmpty) {
                size_t slot = slotOf(symbol.st_value, mask);
                while (table[slot].value != kEmpty && table[slot].value != symbol.st_value)
                    slot = (slot + 1) & mask;
                if (table[slot].value == kEmpty) // an earlier one at this address stays
                    table[slot] = {symbol.st_value, symbol.st_name};
            }
            ++index;
        } while ((*chain++ & 1u) == 0);
    }
    library.mask = mask;
    library.strings = strings;
    library.symbols = table;
    return true;
}

// The entry for `map`, or null. Under g_lock.
const Library* knownLibrary(const link_map* map, const void* mapStart)
{
    for (int i = 0; i < g_libraryCount; ++i) {
        const Library& known = g_libraries[i];
        if (known.map == map && known.mapStart == mapStart && known.dynamic == map->l_ld)
            return &known;
    }
    return nullptr;
}

// The entry for `map`, read at its first use outside g_lock (the loader's list is walked under
// the loader's own lock, which a caller of dladdr may hold); null when the table is full.
const Library* libraryFor(const link_map* map, const void* mapStart)
{
    pthread_mutex_lock(&g_lock);
    const Library* library = knownLibrary(map, mapStart);
    pthread_mutex_unlock(&g_lock);
    if (library)
        return library;
    Library read;
    read.map = map;
    read.mapStart = mapStart;
    read.dynamic = map->l_ld;
    read.usable = readLibrary(read);
    pthread_mutex_lock(&g_lock);
    library = knownLibrary(map, mapStart);
    if (!library && g_libraryCount < kMaxLibraries) {
        g_libraries[g_libraryCount] = read;
        library = &g_libraries[g_libraryCount++]; // never changed after this
        read.symbols = nullptr;
    }
    pthread_mutex_unlock(&g_lock);
    std::free(read.symbols);
    return library;
}

// The symbol that begins at `offset` (relative to the load address), or null.
const Symbol* symbolAt(const Library& library, ElfW(Addr) offset)
{
    if (offset == kEmpty)
        return nullptr;
    for (size_t slot = slotOf(offset, library.mask);; slot = (slot + 1) & library.mask) {
        if (library.symbols[slot].value == offset)
            return &library.symbols[slot];
        if (library.symbols[slot].value == kEmpty)
            return nullptr;
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) int dladdr(const void* address, Dl_info* info)
{
    const AddressFunction fallBack = libraryAddress();
    dl_find_object found;
    if (_dl_find_object(const_cast<void*>(address), &found) != 0 || !found.dlfo_link_map || !found.dlfo_link_map->l_name
        || found.dlfo_link_map->l_name[0] == '\0')
        return fallBack ? fallBack(address, info) : 0;
    const link_map* map = found.dlfo_link_map;
    const ElfW(Addr) offset = reinterpret_cast<ElfW(Addr)>(address) - map->l_addr;
    const Library* library = libraryFor(map, found.dlfo_map_start);
    bool inside = false;
    if (library && library->usable)
        for (int i = 0; i < library->segmentCount && !inside; ++i)
            inside = offset - library->segments[i].begin < library->segments[i].end - library->segments[i].begin;
    const Symbol* symbol = inside ? symbolAt(*library, offset) : nullptr;
    if (!symbol)
        return fallBack ? fallBack(address, info) : 0;
    info->dli_fname = map->l_name;
    info->dli_fbase = found.dlfo_map_start;
    info->dli_sname = library->strings + symbol->name;
    info->dli_saddr = reinterpret_cast<void*>(map->l_addr + symbol->value);
    return 1;
}
