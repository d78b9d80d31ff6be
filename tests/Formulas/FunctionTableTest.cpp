/*
 * Checks the function table by comparing sample rows field by field, sweeping a range of numbers
 * to see which have a function, and trying lookups that must find nothing. Rows are compared by
 * address, so finding a function by number and by name must lead to the same object and not to an
 * equal copy. Macro commands sit at 0x8000 plus their index and are reached by number, not by
 * name. For a number without a row a description can be made on demand, and several threads asking
 * for it at once must get the same one.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "Source/Core/Formulas/FunctionTable.h"
#include "TokenTestUtil.h"

using namespace tabulo;
using namespace tabulo::test;

namespace {

struct TRow {
    int32_t id;
    const char16_t* name;
    int32_t minArgs, maxArgs;
    TFmReturnType ret;
    // One letter per argument, V or R, with "-" where there are none. Past the end the last letter
    // repeats, or the group in parentheses does.
    const char16_t* params;
    const char* flags; // v volatile, m macro only, x future in xls, X future in xls and xlsx
};

// A sample across the whole range of numbers, with every kind of flag and parameter string.
const TRow Sample[] = {
    {0, u"COUNT", 0, 255, frValue, u"R", ""},
    {1, u"IF", 2, 3, frRef, u"VRR", ""},
    {4, u"SUM", 0, 255, frValue, u"R", ""},
    {10, u"NA", 0, 0, frValue, u"-", ""},
    {29, u"INDEX", 2, 4, frRef, u"RVVV", ""},
    {31, u"MID", 3, 3, frValue, u"VVV", ""},
    {63, u"RAND", 0, 0, frValue, u"-", "v"},
    {78, u"OFFSET", 3, 5, frRef, u"RVVVV", "v"},
    {86, u"TYPE", 1, 1, frValue, u"V", "m"},
    {96, u"RESULT", 0, 1, frValue, u"V", "m"},
    {148, u"INDIRECT", 1, 2, frRef, u"VV", "v"},
    {149, u"REGISTER", 1, 32, frValue, u"V", "m"},
    {161, u"DIALOG.BOX", 1, 1, frValue, u"V", "m"},
    {221, u"TODAY", 0, 0, frValue, u"-", "v"},
    {255, u"USER.DEFINED", 0, 255, frValue, u"R", ""},
    {289, u"HYPGEOMDIST", 4, 4, frValue, u"VVVV", ""},
    {344, u"SUBTOTAL", 2, 255, frValue, u"VR", ""},
    {368, u"BAHTTEXT", 1, 1, frValue, u"V", ""},
    {480, u"IFERROR", 2, 2, frValue, u"VV", "x"},
    {481, u"COUNTIFS", 2, 255, frValue, u"(RV)", "x"},
    {482, u"SUMIFS", 3, 255, frValue, u"RRV(RV)", "x"},
    {512, u"CEILING.PRECISE", 1, 2, frValue, u"VV", "X"},
    {541, u"NORM.S.INV", 1, 1, frValue, u"V", "X"},
    {597, u"MUNIT", 1, 1, frArray, u"V", "X"},
    {600, u"IFS", 2, 255, frValue, u"VR(VR)", "X"},
    {606, u"CUMIPMT", 6, 6, frValue, u"V", "x"},
    {608, u"XLOOKUP", 3, 6, frRef, u"VRRVVV", "X"},
    {610, u"RANDARRAY", 0, 5, frArray, u"VVVVV", "vX"},
    {611, u"SEQUENCE", 1, 4, frArray, u"VVVV", "X"},
};

// Case matters: "x" and "X" are different flags.
bool Has(const char* flags, char f) { return std::string_view(flags).find(f) != std::string_view::npos; }

} // namespace

TEST(FunctionTable, SampleRowsByNumberAndByName) {
    for (const TRow& r : Sample) {
        const TCellFunctionData* byId = TryGetFunctionById(r.id);
        // Stops the test here, because the checks below read through the pointer.
        ASSERT_NE(byId, nullptr) << r.id;
        EXPECT_EQ(FindFunctionByName(r.name), byId) << r.id;
        EXPECT_EQ(byId->Id, r.id);
        EXPECT_EQ(byId->Name, r.name);
        EXPECT_EQ(byId->MinArgCount, r.minArgs) << r.id;
        EXPECT_EQ(byId->MaxArgCount, r.maxArgs) << r.id;
        EXPECT_EQ(byId->GetMaxArgCount(), r.maxArgs) << r.id;
        EXPECT_EQ(byId->ReturnClass, r.ret) << r.id;
        EXPECT_EQ(byId->ParamClasses, r.params) << r.id;
        EXPECT_EQ(byId->Volatile, Has(r.flags, 'v')) << r.id;
        EXPECT_EQ(byId->MacroOnly, Has(r.flags, 'm')) << r.id;
        // Either letter sets the xls flag, but only the capital sets the xlsx one: IFERROR with
        // "x" is future in xls alone, MUNIT with "X" in both.
        EXPECT_EQ(byId->FutureInXls, Has(r.flags, 'x') || Has(r.flags, 'X')) << r.id;
        EXPECT_EQ(byId->FutureInXlsx, Has(r.flags, 'X')) << r.id;
    }
}

TEST(FunctionTable, WholeTable) {
    // The numbers 0..611 without a function, as ranges.
    const std::pair<int, int> gaps[] = {{103, 104}, {110, 110}, {122, 123}, {132, 139}, {145, 147}, {166, 166},
                                        {202, 203}, {217, 218}, {249, 250}, {333, 335}, {369, 479}, {485, 511},
                                        {577, 577}, {584, 584}, {587, 589}, {591, 593}, {596, 596}};
    // Both ends of a range belong to it, so {103, 104} puts in 103 and 104, and {110, 110} a
    // single number.
    std::set<int> missing;
    for (auto [a, b] : gaps)
        for (int i = a; i <= b; ++i) missing.insert(i);
    int count = 0;
    std::set<std::u16string> names;
    // Starts below 0 and runs past 611, so numbers just outside the table are tried as well.
    for (int id = -2; id < 700; ++id) {
        const TCellFunctionData* f = TryGetFunctionById(id);
        const bool expected = id >= 0 && id <= 611 && !missing.count(id);
        EXPECT_EQ(f != nullptr, expected) << id;
        if (!f) continue;
        ++count;
        EXPECT_EQ(f->Id, id);
        // A second function with the same name fails here; lookup by name could give back only one
        // of the two.
        EXPECT_TRUE(names.insert(f->Name).second) << id;
        EXPECT_EQ(FindFunctionByName(f->Name), f) << id;
        EXPECT_LE(f->MinArgCount, f->MaxArgCount) << id;
        // The future functions carry both flags but seven.
        if (f->FutureInXlsx) {
            EXPECT_TRUE(f->FutureInXls) << id;
        }
        // The prefix depends on the xls flag alone, so IFERROR, which is not future in xlsx, still
        // has the future name "_xlfn.IFERROR".
        EXPECT_EQ(f->GetFutureName(), f->FutureInXls ? u"_xlfn." + f->Name : u"") << id;
        // Eight positions go beyond the arguments of many functions. MID takes three and NA none,
        // yet asking for a later class must not throw.
        for (int i = 0; i < 8; ++i) EXPECT_NO_THROW(f->GetParamClass(i)) << id;
    }
    // A function added to the table needs both this constant and the gaps above brought into line.
    EXPECT_EQ(count, WorksheetFunctionCount);
    int xlsOnly = 0;
    for (int id = 0; id <= 611; ++id)
        if (auto* f = TryGetFunctionById(id); f && f->FutureInXls && !f->FutureInXlsx) ++xlsOnly;
    EXPECT_EQ(xlsOnly, 7);
}

TEST(FunctionTable, LookupsThatFindNothing) {
    EXPECT_EQ(FindFunctionByName(u"SUM")->Id, 4);
    // Names are matched exactly: lower case is not folded, and the "_xlfn." prefix is not
    // stripped.
    EXPECT_EQ(FindFunctionByName(u"sum"), nullptr);
    EXPECT_EQ(FindFunctionByName(u"_xlfn.IFERROR"), nullptr);
    EXPECT_EQ(FindFunctionByName(u"IFERROR")->Id, 480);
    EXPECT_EQ(FindFunctionByName(u"BEEP"), nullptr); // commands are never found by name
    EXPECT_EQ(FindFunctionByName(u""), nullptr);
    // 0x8012 is a gap among the macro commands, and 0x8000 + 809 is one past their last index,
    // 808. The cast on the last value keeps the list elements one type, since that literal is
    // unsigned.
    for (int32_t id : {103, 612, 623, 624, -1, 0x8012, 0x8000 + 809, 0x7FFFFFFF, int32_t(0x80000000)})
        EXPECT_EQ(TryGetFunctionById(id), nullptr) << id;
    const TCellFunctionData* f = nullptr;
    EXPECT_FALSE(TryGetFunctionById(103, f));
    EXPECT_TRUE(TryGetFunctionById(4, f));
    EXPECT_EQ(f->Name, u"SUM");
}

// Where TryGetFunctionById gives null, this one throws. 0x8012 is macro index 18, which is empty,
// and gives error 5; 700 is outside the range named in the message.
TEST(FunctionTable, GetFunctionById) {
    EXPECT_EQ(GetFunctionById(0x8000).Name, u"BEEP");
    EXPECT_EQ(GetFunctionById(0x8000).Id, 0x8000);
    EXPECT_EQ(ErrorCodeOf([] { GetFunctionById(0x8012); }), 5);
    EXPECT_EQ(MessageOf([] { GetFunctionById(700); }),
              u"Invalid value for parameter \"Function id\": 700 is not on the range 0 - 623");
}

TEST(FunctionTable, MacroCommands) {
    struct {
        int32_t index;
        const char16_t* name;
    } cases[] = {{0, u"BEEP"},          {17, u"RUN"},           {95, u"WORKSPACE "}, {324, u"VBAActivate"},
                 {480, u"INSERTDATATABLE"}, {753, u"OPTIONS.SAVE"}, {808, u"HIDEALL.INKANNOTS"}};
    for (auto c : cases) {
        const TCellFunctionData* m = TryGetFunctionById(0x8000 + c.index);
        ASSERT_NE(m, nullptr) << c.index;
        // The index and the number with 0x8000 added must lead to the same object.
        EXPECT_EQ(m, TryGetMacroFunctionById(c.index));
        // The comparison is exact, so the trailing space in "WORKSPACE " is part of the expected
        // name.
        EXPECT_EQ(m->Name, c.name);
        EXPECT_EQ(m->Id, 0x8000 + c.index);
        EXPECT_EQ(m->MinArgCount, 0);
        EXPECT_EQ(m->MaxArgCount, 255);
        EXPECT_EQ(m->ReturnClass, frValue);
        EXPECT_EQ(m->ParamClasses, u"V");
        EXPECT_FALSE(m->Volatile || m->MacroOnly || m->FutureInXls || m->FutureInXlsx);
    }
    int filled = 0;
    // Goes one step beyond each end, -1 and 809, which must give null and add nothing to the
    // count.
    for (int i = -1; i <= 809; ++i) filled += TryGetMacroFunctionById(i) != nullptr;
    EXPECT_EQ(filled, MacroFunctionCount);
    for (int i : {18, 21, 33, 809}) EXPECT_EQ(TryGetMacroFunctionById(i), nullptr) << i;
}

TEST(FunctionTable, ParamClasses) {
    auto classes = [](const char16_t* name, int n) {
        std::u16string s;
        // The class value serves as an index into "VRA", so the letters are right only while the
        // enum keeps that order.
        for (int i = 0; i < n; ++i) s += u"VRA"[FindFunctionByName(name)->GetParamClass(i)];
        return s;
    };
    EXPECT_EQ(classes(u"IF", 6), u"VRRRRR");
    // From the pattern RRV(RV): the first three letters are used once, then RV repeats for the
    // other six positions. IF has no group in VRR, so its last R repeats instead.
    EXPECT_EQ(classes(u"SUMIFS", 9), u"RRVRVRVRV");
    EXPECT_EQ(classes(u"COUNTIFS", 5), u"RVRVR");
    EXPECT_EQ(classes(u"IFS", 5), u"VRVRV");
    EXPECT_EQ(classes(u"NA", 2), u"VV");
    EXPECT_EQ(classes(u"MINIFS", 7), u"RRVRVRV");
    EXPECT_EQ(classes(u"MUNIT", 1), u"V");

    // X is no class letter. The fault shows when that position is asked for, not when the row is
    // built, so position 0 still answers.
    TCellFunctionData odd(1000, u"ODD", 0, 255, false, frValue, u"VX");
    EXPECT_EQ(odd.GetParamClass(0), frValue);
    EXPECT_EQ(ErrorCodeOf([&] { odd.GetParamClass(1); }), 0);
    TCellFunctionData empty(1001, u"EMPTY", 0, 255, false, frValue, u"");
    EXPECT_EQ(ErrorCodeOf([&] { empty.GetParamClass(0); }), 0);
    // A group with nothing in it has no letter to repeat, so a position beyond the V must end in
    // an error.
    TCellFunctionData group(1002, u"GROUP", 0, 255, false, frValue, u"V()");
    EXPECT_EQ(ErrorCodeOf([&] { group.GetParamClass(3); }), 0);
}

TEST(FunctionTable, UnknownFunctionsAreMadeOncePerNumber) {
    const TCellFunctionData* seen[4] = {};
    std::thread threads[4];
    // The index is captured by value because the loop goes on changing it. Each thread writes its
    // own slot, and the slots are read after the joins, so no lock is needed.
    for (int i = 0; i < 4; ++i) threads[i] = std::thread([&seen, i] { seen[i] = &GetUnknownFunctionData(700); });
    for (auto& t : threads) t.join();
    for (auto* s : seen) EXPECT_EQ(s, seen[0]);
    const TCellFunctionData& f = *seen[0];
    EXPECT_EQ(f.Name, u"Unknown700");
    EXPECT_EQ(f.Id, 700);
    EXPECT_EQ(f.MinArgCount, 0);
    EXPECT_EQ(f.MaxArgCount, 255);
    EXPECT_EQ(f.ParamClasses, u"V");
    EXPECT_EQ(GetUnknownFunctionData(-5).Name, u"Unknown-5");
    // Asking for a number that the table does have still makes a separate description, not the
    // table's row.
    EXPECT_NE(&GetUnknownFunctionData(4), TryGetFunctionById(4));
}
