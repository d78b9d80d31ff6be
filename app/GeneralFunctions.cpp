/*
 * Writes a string to disk as single-byte ANSI text and routes warnings and errors to one
 * process-wide message handler. ShowWarning and ShowError both pass through Show, which calls the
 * installed handler or, when none is set, prints to standard error. ExceptionMessage turns a
 * caught exception into the UTF-16 text those boxes take.
 */
#include "app/GeneralFunctions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include <tabulo/CodePages.h>
#include <tabulo/Errors.h>
#include <tabulo/Utf.h>

namespace tabulo {

namespace {
TMessageBoxHandler& Handler() {
    static TMessageBoxHandler handler;
    return handler;
}
} // namespace

void SaveStringToFile(const std::u16string& fileName, std::u16string_view text) {
    std::string bytes = TCodePages::Encode(TCodePages::AnsiCodePage, text);
    std::filesystem::path path(ToUtf8(fileName));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        // Saved at once, because building the message makes calls that may change errno.
        int err = errno;
        throw EFileError(u"Cannot create file \"" + fileName + u"\". " + FromUtf8(std::strerror(err)));
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int err = errno;
    // fclose flushes buffered bytes, so a full disk may show up only here. An earlier fwrite error
    // keeps its own errno.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) throw EFileError(u"Cannot write file \"" + fileName + u"\". " + FromUtf8(std::strerror(err)));
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
    // A moved-from std::function has an unspecified state, so the slot must be assigned again
    // straight away.
    TMessageBoxHandler old = std::move(Handler());
    Handler() = std::move(handler);
    return old;
}

static void Show(TMessageKind kind, const std::u16string& message) {
    if (Handler()) {
        Handler()(kind, message);
        return;
    }
    std::cerr << (kind == TMessageKind::Error ? "Error: " : "Warning: ") << ToUtf8(message) << std::endl;
}

void ShowWarning(const std::u16string& message) { Show(TMessageKind::Warning, message); }
void ShowError(const std::u16string& message) { Show(TMessageKind::Error, message); }

std::u16string ExceptionMessage(const std::exception& e) {
    if (auto* t = dynamic_cast<const Exception*>(&e)) return t->Message();
    return FromUtf8(e.what());
}

} // namespace tabulo
