#pragma once
// The library's exceptions, the platform-style exceptions the readers rely on, and the numbered
// message tables with their composite formatter.
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "Source/Core/Foundation/ErrorCodes.h"

namespace tabulo {

// Base of every exception the library raises: holds the message text. Catch this to cover
// everything, platform-style errors included.
class Exception : public std::exception {
public:
    explicit Exception(std::u16string message);
    const std::u16string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FWhat.c_str(); }

private:
    std::u16string FMessage;
    std::string FWhat;
};

#define TABULO_PLATFORM_ERROR(Name, DefaultText)                                                          \
    class Name : public Exception {                                                                       \
    public:                                                                                               \
        Name() : Exception(DefaultText) {}                                                                \
        explicit Name(std::u16string message) : Exception(std::move(message)) {}                          \
    };

// Errors of the language run-time that the readers and containers raise with fixed texts.
TABULO_PLATFORM_ERROR(ERangeError, u"Range check error")
TABULO_PLATFORM_ERROR(EIntOverflow, u"Arithmetic overflow")
TABULO_PLATFORM_ERROR(EOverflow, u"Floating point overflow")
TABULO_PLATFORM_ERROR(EConvertError, u"Invalid conversion")
TABULO_PLATFORM_ERROR(EInvalidCast, u"Invalid class typecast")
TABULO_PLATFORM_ERROR(EArgumentOutOfRangeException, u"Index out of bounds")
TABULO_PLATFORM_ERROR(EArgumentException, u"Invalid argument")
TABULO_PLATFORM_ERROR(EStreamError, u"Stream error")
TABULO_PLATFORM_ERROR(EReadError, u"Stream read error")
TABULO_PLATFORM_ERROR(EWriteError, u"Stream write error")
TABULO_PLATFORM_ERROR(EFileError, u"File error")
TABULO_PLATFORM_ERROR(EFOpenError, u"Cannot open file")
TABULO_PLATFORM_ERROR(EResNotFound, u"Resource not found")
TABULO_PLATFORM_ERROR(EDecompressionError, u"Decompression error")
TABULO_PLATFORM_ERROR(EAbstractError, u"Abstract error")
TABULO_PLATFORM_ERROR(EAssertionFailed, u"Assertion failure")
TABULO_PLATFORM_ERROR(ENotSupportedException, u"Operation not supported")
#undef TABULO_PLATFORM_ERROR

class ETabuloException : public Exception {
public:
    using Exception::Exception;
};

class ETabuloCoreException : public ETabuloException {
public:
    explicit ETabuloCoreException(std::u16string message) : ETabuloException(std::move(message)) {}
    ETabuloCoreException(std::u16string message, int32_t code)
        : ETabuloException(std::move(message)), FErrorCode(code) {}
    int32_t ErrorCode() const noexcept { return FErrorCode; }

private:
    int32_t FErrorCode = 0;
};

class ETabuloXlsAdapterException : public ETabuloException {
public:
    ETabuloXlsAdapterException(std::u16string message, int32_t code)
        : ETabuloException(std::move(message)), FErrorCode(code) {}
    int32_t ErrorCode() const noexcept { return FErrorCode; }

private:
    int32_t FErrorCode;
};

class ETokenException : public ETabuloXlsAdapterException {
public:
    ETokenException(std::u16string message, int32_t code, int32_t tokenId)
        : ETabuloXlsAdapterException(std::move(message), code), FToken(tokenId) {}
    int32_t Token() const noexcept { return FToken; }

private:
    int32_t FToken;
};

// One argument of a message: the kinds a placeholder knows how to print.
class TMessageArg {
public:
    enum class TKind { Int32, Int64, Boolean, Char, Double, Currency, Text, ClassName };

    TMessageArg(int32_t v) : FKind(TKind::Int32), FInt(v) {}
    TMessageArg(int64_t v) : FKind(TKind::Int64), FInt(v) {}
    TMessageArg(uint32_t v) : FKind(TKind::Int64), FInt(v) {}
    TMessageArg(bool v) : FKind(TKind::Boolean), FInt(v ? 1 : 0) {}
    TMessageArg(char16_t v) : FKind(TKind::Char), FInt(v) {}
    TMessageArg(double v) : FKind(TKind::Double), FDouble(v) {}
    TMessageArg(std::u16string_view v) : FKind(TKind::Text), FText(v) {}
    TMessageArg(const std::u16string& v) : FKind(TKind::Text), FText(v) {}
    TMessageArg(const char16_t* v) : FKind(TKind::Text), FText(v ? v : u"") {}
    // A currency value in units of 1/10000.
    static TMessageArg Currency(int64_t units) {
        TMessageArg a(units);
        a.FKind = TKind::Currency;
        return a;
    }
    // The class name of an object or class argument.
    static TMessageArg ClassName(std::u16string_view name) {
        TMessageArg a(name);
        a.FKind = TKind::ClassName;
        return a;
    }

    TKind Kind() const { return FKind; }
    int64_t AsInt() const { return FInt; }
    double AsDouble() const { return FDouble; }
    const std::u16string& AsText() const { return FText; }

private:
    TKind FKind;
    int64_t FInt = 0;
    double FDouble = 0;
    std::u16string FText;
};

using TMessageArgs = std::span<const TMessageArg>;

// Composite formatting: "{index[:format]}" placeholders; argsHigh is the index of the last
// argument (-1: none). Floats use the culture in force / the invariant culture.
std::u16string StringFormat(std::u16string_view format, TMessageArgs args, int argsHigh);
std::u16string StringFormat(std::u16string_view format, std::initializer_list<TMessageArg> args);
std::u16string StringFormatInvariant(std::u16string_view format, TMessageArgs args, int argsHigh);

class TbuMessages {
public:
    // argsHigh -1 returns the stored text unformatted, braces and all.
    static std::u16string FormatMessage(int32_t code, TMessageArgs args, int argsHigh);
    [[noreturn]] static void RaiseError(int32_t code);
    [[noreturn]] static void RaiseError(int32_t code, std::initializer_list<TMessageArg> args);
    // The same, by name (ErrorCodes.h): identical text and ErrorCode().
    static std::u16string FormatMessage(TTbuErr code, TMessageArgs args, int argsHigh) {
        return FormatMessage(static_cast<int32_t>(code), args, argsHigh);
    }
    [[noreturn]] static void RaiseError(TTbuErr code) { RaiseError(static_cast<int32_t>(code)); }
    [[noreturn]] static void RaiseError(TTbuErr code, std::initializer_list<TMessageArg> args) {
        RaiseError(static_cast<int32_t>(code), args);
    }
    static std::u16string GetTbuMessageText(int32_t message);
    static std::u16string GetCondFmtErrorText(int32_t error);
    [[noreturn]] static void RaiseCondFmtError(int32_t error);
};

class XlsMessages {
public:
    static std::u16string FormatMessage(int32_t code, TMessageArgs args, int argsHigh);
    [[noreturn]] static void RaiseError(int32_t code);
    [[noreturn]] static void RaiseError(int32_t code, std::initializer_list<TMessageArg> args);
    // The same, by name (ErrorCodes.h): identical text and ErrorCode().
    static std::u16string FormatMessage(TXlsErr code, TMessageArgs args, int argsHigh) {
        return FormatMessage(static_cast<int32_t>(code), args, argsHigh);
    }
    [[noreturn]] static void RaiseError(TXlsErr code) { RaiseError(static_cast<int32_t>(code)); }
    [[noreturn]] static void RaiseError(TXlsErr code, std::initializer_list<TMessageArg> args) {
        RaiseError(static_cast<int32_t>(code), args);
    }
    // RaiseError(TXlsErr::InvalidFile).
    [[noreturn]] static void RaiseInvalidRecords();
};

// Formula error values and their texts.
enum TTbuFormulaErrorValue : int32_t {
    fe_NULL = 0,
    fe_DIV0 = 7,
    fe_VALUE = 15,
    fe_REF = 23,
    fe_NAME = 29,
    fe_NUM = 36,
    fe_NA = 42,
    fe_GETTING_DATA = 43,
};

bool IsFormulaErrorCode(int32_t value);

class TFormulaMessages {
public:
    static constexpr int TokenCount = 39;
    // Outside 0..43: "#N/A"; a number in 0..43 that is no error value: "".
    static std::u16string ErrorCodeText(int32_t errorValue);
    static int32_t ParseErrorCode(std::u16string_view text, bool raiseIfUnknown);
    // The formula syntax texts 0..38; outside that range: ERangeError.
    static const std::u16string& TokenText(int32_t token);
    static char16_t TokenChar(int32_t token);
};

std::u16string BooleanToFormulaText(bool value);

// Container misuse: EArgumentOutOfRangeException "Index out of bounds", without an error code.
[[noreturn]] void RaiseIndexOutOfBounds();

// Parameter names used by the range checks of the workbook-file object.
std::u16string GetParamName(int32_t param);
// The parameters GetParamName names, for range checks.
namespace TbuParam {
enum : int32_t {
    ActiveSheet = 0, OutlineLevel = 11, FormatIndex = 21, Index = 23, FirstSheetVisible = 24, ScreenScaling = 25,
};
} // namespace TbuParam
// Raises core error 6 (TTbuErr::ParamListEmpty) when hi < lo, core error 5 (TTbuErr::ParamOutOfRange)
// when value lies outside lo..hi.
void CheckRange(int64_t value, int64_t lo, int64_t hi, int32_t param);

} // namespace tabulo
