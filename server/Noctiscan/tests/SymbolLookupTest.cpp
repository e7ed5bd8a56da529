// The program's dladdr (src/SymbolLookup.cpp), linked into this test program, against the C
// library's: the same answer for every address in and around each symbol of the large libraries
// that the engine and Qt ask about, and for addresses outside any library.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using AddressFunction = int (*)(const void*, Dl_info*);

AddressFunction cLibraryAddress()
{
    return reinterpret_cast<AddressFunction>(dlsym(RTLD_NEXT, "dladdr"));
}

struct Loaded
{
    std::string name;
    ElfW(Addr) base = 0;
    const ElfW(Dyn)* dynamic = nullptr;
};

// The loaded library whose file name begins with `prefix`.
Loaded loadedLibrary(const char* prefix)
{
    struct Search
    {
        const char* prefix;
        Loaded found;
    } search{prefix, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (!info->dlpi_name || !*info->dlpi_name)
                return 0;
            const char* slash = std::strrchr(info->dlpi_name, '/');
            const char* file = slash ? slash + 1 : info->dlpi_name;
            if (std::strncmp(file, s->prefix, std::strlen(s->prefix)) != 0)
                return 0;
            s->found.name = info->dlpi_name;
            s->found.base = info->dlpi_addr;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
                    s->found.dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            return 1;
        },
        &search);
    return search.found;
}

// Addresses at, inside, at the end of and just past every defined dynamic symbol of `library`
// (its symbol table read up to the string table that follows it, as the linker lays them out).
std::vector<const void*> addressesAround(const Loaded& library)
{
    const ElfW(Sym)* symbols = nullptr;
    const char* strings = nullptr;
    for (const ElfW(Dyn)* d = library.dynamic; d && d->d_tag != DT_NULL; ++d) {
        const ElfW(Addr) value = d->d_un.d_ptr < library.base ? d->d_un.d_ptr + library.base : d->d_un.d_ptr;
        if (d->d_tag == DT_SYMTAB)
            symbols = reinterpret_cast<const ElfW(Sym)*>(value);
        else if (d->d_tag == DT_STRTAB)
            strings = reinterpret_cast<const char*>(value);
    }
    std::vector<const void*> addresses;
    if (!symbols || !strings || reinterpret_cast<const char*>(symbols) > strings)
        return addresses;
    const size_t count = size_t(strings - reinterpret_cast<const char*>(symbols)) / sizeof(ElfW(Sym));
    for (size_t i = 1; i < count; ++i) {
        const ElfW(Sym)& s = symbols[i];
        if (s.st_shndx == SHN_UNDEF || s.st_shndx == SHN_ABS || ELF64_ST_TYPE(s.st_info) == STT_TLS)
            continue;
        const char* at = reinterpret_cast<const char*>(library.base + s.st_value);
        addresses.insert(addresses.end(), {at, at + 1, at + (s.st_size ? s.st_size - 1 : 0), at + s.st_size});
    }
    return addresses;
}

// Compares both answers for each address; returns how many differed (each reported).
int differences(const std::vector<const void*>& addresses)
{
    const AddressFunction reference = cLibraryAddress();
    int differing = 0;
    for (const void* address : addresses) {
        Dl_info ours{}, theirs{};
        const int a = dladdr(address, &ours);
        const int b = reference(address, &theirs);
        const bool same = a == b
                          && (a == 0
                              || (ours.dli_fname == theirs.dli_fname && ours.dli_fbase == theirs.dli_fbase
                                  && ours.dli_saddr == theirs.dli_saddr
                                  && (ours.dli_sname == theirs.dli_sname
                                      || (ours.dli_sname && theirs.dli_sname && std::strcmp(ours.dli_sname, theirs.dli_sname) == 0))));
        if (!same && ++differing <= 10)
            ADD_FAILURE() << address << ": " << (ours.dli_sname ? ours.dli_sname : "(none)") << " against "
                          << (theirs.dli_sname ? theirs.dli_sname : "(none)");
    }
    return differing;
}

TEST(SymbolLookup, AnswersAsTheCLibraryInAndAroundEverySymbol)
{
    ASSERT_NE(cLibraryAddress(), nullptr);
    for (const char* prefix : {"libicuuc.so.", "libQt5Core.so.", "libstdc++.so.", "libc.so."}) {
        const Loaded library = loadedLibrary(prefix);
        ASSERT_FALSE(library.name.empty()) << prefix << " is not loaded";
        const std::vector<const void*> addresses = addressesAround(library);
        ASSERT_GT(addresses.size(), 1000u) << library.name;
        EXPECT_EQ(differences(addresses), 0) << library.name;
    }
}

// The kernel's virtual library: its tables are not moved by the load address.
TEST(SymbolLookup, KernelVirtualLibraryAsTheCLibrary)
{
    const Loaded library = loadedLibrary("linux-vdso.so.");
    if (library.name.empty())
        GTEST_SKIP() << "no virtual library in this process";
    const std::vector<const void*> addresses = addressesAround(library);
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(differences(addresses), 0);
}

TEST(SymbolLookup, AddressesOutsideTheLibrariesAsTheCLibrary)
{
    int onStack = 0;
    static int inProgram = 0;
    const std::vector<const void*> addresses = {nullptr, &onStack, &inProgram, reinterpret_cast<const void*>(&differences),
                                                reinterpret_cast<const void*>(uintptr_t(1) << 46)};
    EXPECT_EQ(differences(addresses), 0);
}

} // namespace
