// The built plug-in library as a host sees it: loaded at run time, handed a registrar through
// its one exported function, and spoken to in encoded bytes only.

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halcott/halcott_plugin_c_api.h"
#include "test_host.hpp"

namespace {

using halcott::test::Bytes;
using halcott::test::HostRegistrar;
using halcott::test::MethodCallBytes;
using halcott::test::SuccessWithString;

// What this machine's probe finds is no Windows at all, so the version is left out.
const Bytes kNoWindowsVersionReply = SuccessWithString("Windows ");

class PluginLibrary {
public:
    PluginLibrary() : handle_(dlopen(HALCOTT_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) {
            throw std::runtime_error(dlerror());
        }
        register_ = reinterpret_cast<decltype(&HalcottPluginCApiRegisterWithRegistrar)>(
            dlsym(handle_, "HalcottPluginCApiRegisterWithRegistrar"));
        if (register_ == nullptr) {
            throw std::runtime_error(dlerror());
        }
    }
    ~PluginLibrary() { dlclose(handle_); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    void Register(const HostRegistrar& registrar) const { register_(registrar.get()); }

private:
    void* handle_;
    decltype(&HalcottPluginCApiRegisterWithRegistrar) register_ = nullptr;
};

class HalcottPluginLibrary : public ::testing::Test {
protected:
    void SetUp() override { library_.Register(registrar_); }

    // Declared first so that the registrar, which the library's code watches, goes before it.
    PluginLibrary library_;
    HostRegistrar registrar_;
};

TEST_F(HalcottPluginLibrary, AnswersThePlatformVersionCall) {
    const Bytes call = {
        0x07, 0x12,  // a string of 18 bytes: the method name
        'g',  'e',  't', 'P', 'l', 'a', 't', 'f', 'o', 'r', 'm', 'V', 'e', 'r', 's', 'i', 'o', 'n',
        0x00,  // null: no arguments
    };
    const Bytes expected = {
        0x00,        // success
        0x07, 0x08,  // a string of 8 bytes
        'W',  'i',  'n', 'd', 'o', 'w', 's', ' ',
    };
    const auto exchange = registrar_.Send("halcott", call);
    EXPECT_TRUE(exchange.handled);
    EXPECT_EQ(exchange.replies, 1);
    EXPECT_EQ(exchange.reply, expected);
}

TEST_F(HalcottPluginLibrary, ArgumentsDoNotChangeTheAnswer) {
    const Bytes cases[] = {
        {0x07, 0x01, 'x'},                                 // a string
        {0x0c, 0x02, 0x01, 0x03, 0x07, 0x00, 0x00, 0x00},  // a list: true and the int32 7
        {0x0d, 0x01, 0x07, 0x01, 'k', 0x00},               // a map: "k" to null
        // A double: its padding counts from the message's first byte (20 bytes of name before).
        {0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf8, 0x3f},
    };
    for (const auto& arguments : cases) {
        const auto exchange = registrar_.Send("halcott", MethodCallBytes("getPlatformVersion", arguments));
        EXPECT_EQ(exchange.replies, 1);
        EXPECT_EQ(exchange.reply, kNoWindowsVersionReply) << testing::PrintToString(arguments);
    }
}

TEST_F(HalcottPluginLibrary, OtherMethodsAreNotImplemented) {
    using namespace std::string_literals;
    const std::string cases[] = {
        "getplatformversion",     // names are case-sensitive
        "GetPlatformVersion",     // even in the first letter alone
        "getPlatformVersions",    // starting with the name is not enough
        "getPlatformVersion "s,   // nor is a trailing blank
        "getPlatformVersion\0"s,  // a trailing NUL makes it a different, longer name
        "getPlatformVersio",      // a shorter prefix is another name too
        "",                       // the empty name is no method
        "unknownMethod",          // and neither is anything else
    };
    for (const auto& method : cases) {
        const auto exchange = registrar_.Send("halcott", MethodCallBytes(method));
        EXPECT_TRUE(exchange.handled);
        EXPECT_EQ(exchange.replies, 1) << '"' << method << '"';
        EXPECT_EQ(exchange.reply, Bytes{}) << '"' << method << '"';
    }
}

TEST_F(HalcottPluginLibrary, MessagesThatAreNotCallsGetTheEmptyReply) {
    Bytes deeply_nested = MethodCallBytes("getPlatformVersion", {});
    for (int level = 0; level < 100000; ++level) {
        deeply_nested.push_back(0x0c);  // a list
        deeply_nested.push_back(0x01);  // holding one element, ...
    }
    deeply_nested.push_back(0x00);  // ... null at the bottom

    const Bytes cases[] = {
        {},                                                   // nothing at all
        {0x03, 0x01, 0x00, 0x00, 0x00, 0x00},                 // the name is an int32, not a string
        {0x07, 0x12, 'g', 'e', 't'},                          // the name is cut short
        MethodCallBytes("getPlatformVersion", {}),            // the arguments are missing
        MethodCallBytes("getPlatformVersion", {0x00, 0x00}),  // a byte after the arguments
        {0x07, 0xff, 0xff, 0xff, 0xff, 0xff},                 // a size far beyond the message
        MethodCallBytes("getPlatformVersion", {0x0c, 0xff, 0xff, 0xff, 0xff, 0x7f}),  // a list claiming 4G elements
        MethodCallBytes("getPlatformVersion", {0x63}),                                // a type the codec does not have
        deeply_nested,  // nesting that would exhaust the stack
    };
    for (const auto& message : cases) {
        const auto exchange = registrar_.Send("halcott", message);
        EXPECT_EQ(exchange.replies, 1) << message.size() << " bytes";
        EXPECT_EQ(exchange.reply, Bytes{}) << message.size() << " bytes";
    }
    // And the channel still serves proper calls afterwards.
    EXPECT_EQ(registrar_.Send("halcott", MethodCallBytes("getPlatformVersion")).reply, kNoWindowsVersionReply);
}

TEST_F(HalcottPluginLibrary, ServesNoOtherChannel) {
    const char* const cases[] = {
        "Halcott",   // channel names are case-sensitive
        "halcott ",  // and exact in length
        "",          // the empty name is a channel of its own
    };
    for (const char* channel : cases) {
        const auto exchange = registrar_.Send(channel, MethodCallBytes("getPlatformVersion"));
        EXPECT_FALSE(exchange.handled) << '"' << channel << '"';
        EXPECT_EQ(exchange.replies, 1);
        EXPECT_EQ(exchange.reply, Bytes{});
    }
}

TEST(HalcottPluginRegistrars, EachRegistrarServesOnItsOwn) {
    PluginLibrary library;
    const HostRegistrar untouched;
    auto first = std::make_unique<HostRegistrar>();
    const HostRegistrar second;
    library.Register(*first);
    library.Register(second);
    const Bytes call = MethodCallBytes("getPlatformVersion");

    EXPECT_EQ(first->Send("halcott", call).reply, kNoWindowsVersionReply);
    EXPECT_EQ(second.Send("halcott", call).reply, kNoWindowsVersionReply);
    EXPECT_FALSE(untouched.Send("halcott", call).handled);

    // The embedding tears one engine down; the plug-in object it held goes with it, the other
    // registrar's keeps answering.
    first.reset();
    const auto exchange = second.Send("halcott", call);
    EXPECT_EQ(exchange.replies, 1);
    EXPECT_EQ(exchange.reply, kNoWindowsVersionReply);

    // A registrar made after that starts clean and can be served as well.
    const HostRegistrar later;
    EXPECT_FALSE(later.Send("halcott", call).handled);
    library.Register(later);
    EXPECT_EQ(later.Send("halcott", call).reply, kNoWindowsVersionReply);
}

TEST(HalcottPluginRegistrars, RegisteringTwiceStillAnswersOnce) {
    PluginLibrary library;
    const HostRegistrar registrar;
    library.Register(registrar);
    library.Register(registrar);
    const auto exchange = registrar.Send("halcott", MethodCallBytes("getPlatformVersion"));
    EXPECT_EQ(exchange.replies, 1);
    EXPECT_EQ(exchange.reply, kNoWindowsVersionReply);
}

// ---- The library's dynamic symbol table, read from the file as the loader reads it ----

template <typename T>
T ReadAt(const std::string& image, std::size_t offset) {
    if (offset > image.size() || sizeof(T) > image.size() - offset) {
        throw std::runtime_error("the library file is cut short");
    }
    T value;
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

struct DynamicSymbol {
    std::string name;
    unsigned type;  // STT_FUNC, STT_OBJECT, ...
};

// The symbols a host can find by name: defined in this file and bound globally, weakly or, as
// the compiler does for some template statics, uniquely across the process.
std::vector<DynamicSymbol> DefinedDynamicSymbols(const char* path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::string image(static_cast<std::size_t>(file.tellg()), '\0');
    file.seekg(0);
    if (!file.read(image.data(), static_cast<std::streamsize>(image.size()))) {
        throw std::runtime_error(std::string("cannot read ") + path);
    }
    const auto header = ReadAt<Elf64_Ehdr>(image, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
        throw std::runtime_error("not a 64-bit ELF file");
    }
    const auto section_at = [&](std::size_t index) {
        return ReadAt<Elf64_Shdr>(image, header.e_shoff + index * header.e_shentsize);
    };
    std::vector<DynamicSymbol> symbols;
    for (std::size_t index = 0; index < header.e_shnum; ++index) {
        const auto table = section_at(index);
        if (table.sh_type != SHT_DYNSYM) {
            continue;
        }
        const auto names = section_at(table.sh_link);
        for (std::size_t entry = 1; entry < table.sh_size / table.sh_entsize; ++entry) {
            const auto symbol = ReadAt<Elf64_Sym>(image, table.sh_offset + entry * table.sh_entsize);
            const unsigned binding = symbol.st_info >> 4u;
            if (symbol.st_shndx == SHN_UNDEF || binding == STB_LOCAL) {
                continue;
            }
            const std::size_t name_at = names.sh_offset + symbol.st_name;
            const std::size_t name_end = image.find('\0', name_at);
            if (name_at >= image.size() || name_end == std::string::npos) {
                throw std::runtime_error("a symbol name runs off the file");
            }
            symbols.push_back({image.substr(name_at, name_end - name_at), symbol.st_info & 0xfu});
        }
    }
    return symbols;
}

TEST(HalcottPluginExports, OnlyTheEntryPoint) {
    const auto symbols = DefinedDynamicSymbols(HALCOTT_PLUGIN_PATH);
    std::string names;
    for (const auto& symbol : symbols) {
        names += symbol.name + ' ';
    }
    ASSERT_EQ(symbols.size(), 1u) << names;
    EXPECT_EQ(symbols[0].name, "HalcottPluginCApiRegisterWithRegistrar");
    EXPECT_EQ(symbols[0].type, unsigned{STT_FUNC});
}

}  // namespace
