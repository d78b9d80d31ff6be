#pragma once
// The general routines of the program: writing a text file in the ANSI code page, and the modal
// message boxes. The boxes go through a handler that the window installs, so that the
// conversions run (and are tested) without a display.
#include <functional>
#include <string>
#include <string_view>

namespace tabulo {

// Writes the text in Windows-1252 (characters it cannot hold become "?") as the whole content of
// the file, creating or replacing it; no byte-order mark, no added line end. Raises EFileError
// when the file cannot be created or written.
void SaveStringToFile(const std::u16string& fileName, std::u16string_view text);

enum class TMessageKind { Warning, Error };
using TMessageBoxHandler = std::function<void(TMessageKind kind, const std::u16string& message)>;

// Installs the handler that shows the boxes and returns the previous one. Without a handler the
// messages go to standard error.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);

// A modal warning box with one OK button; returns when the user has closed it.
void ShowWarning(const std::u16string& message);
// A modal error box with one OK button.
void ShowError(const std::u16string& message);

// The message of any exception, as the error box shows it.
std::u16string ExceptionMessage(const std::exception& e);

} // namespace tabulo
