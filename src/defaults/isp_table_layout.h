// SPDX-License-Identifier: MIT
// The members of every ISP tuning table as data, taken from the tables' own types.
//
// The workbench reads the tables through the addresses the default record
// publishes: the defaults report decodes them member by member and the tests
// find the members they check. Both take the layout from here, and here it
// comes from the structures of isp_tables.h (offsets, element types and
// dimensions), so it is written once. Header-only constant data for the
// programs around the plug-in; the library itself never includes it.
#ifndef SC2335_DEFAULTS_ISP_TABLE_LAYOUT_H
#define SC2335_DEFAULTS_ISP_TABLE_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "defaults/isp_tables.h"

namespace sc2335::layout {

// Element type of a member; Zero marks reserved bytes (read as bytes).
enum class Ty : uint8_t { U8, U16, S16, U32, Zero };
constexpr size_t width_of(Ty t) { return t == Ty::U32 ? 4 : (t == Ty::U16 || t == Ty::S16) ? 2 : 1; }

// One member of a table: a scalar (d0 = 0) or an array of up to three
// dimensions [d0][d1][d2] (unused dimensions 0).
struct Seg {
    const char *key;
    Ty ty;
    uint16_t off;
    uint16_t d0, d1, d2;
    const char *meaning;
};
constexpr size_t count(const Seg &s)
{
    return s.d0 ? size_t(s.d0) * (s.d1 ? s.d1 : 1) * (s.d2 ? s.d2 : 1) : 1;
}

template <typename T> constexpr Ty ty_of()
{
    using E = std::remove_all_extents_t<T>;
    return std::is_same_v<E, int16_t> ? Ty::S16
           : sizeof(E) == 4           ? Ty::U32
           : sizeof(E) == 2           ? Ty::U16
                                      : Ty::U8;
}
template <typename T, unsigned N> constexpr uint16_t dim()
{
    if constexpr (std::rank_v < T >> N) {
        return static_cast<uint16_t>(std::extent_v<T, N>);
    } else {
        return 0;
    }
}

// A member with its meaning; an empty meaning marks reserved bytes.
#define SC2335_SEG(table, member, meaning)                                                                   \
    ::sc2335::layout::Seg                                                                                    \
    {                                                                                                        \
#member,                                                                                             \
            *(meaning) ? ::sc2335::layout::ty_of < decltype(table::member)>() : ::sc2335::layout::Ty::Zero,  \
            static_cast < uint16_t>(offsetof(table, member)),                                                \
            ::sc2335::layout::dim < decltype(table::member), 0>(),                                           \
            ::sc2335::layout::dim < decltype(table::member), 1>(),                                           \
            ::sc2335::layout::dim < decltype(table::member), 2>(), meaning                                   \
    }

inline constexpr Seg kTable0[] = {
    SC2335_SEG(IspTable0, au8Reserved0, ""),
    SC2335_SEG(IspTable0, au8Setting, "settings"),
    SC2335_SEG(IspTable0, au16Unity, "unity gains"),
    SC2335_SEG(IspTable0, au16Curve, "200-point rising curve"),
    SC2335_SEG(IspTable0, au16Tail, "tail"),
    SC2335_SEG(IspTable0, au8Reserved1, ""),
    SC2335_SEG(IspTable0, au16Threshold, "thresholds"),
};
inline constexpr Seg kTable1[] = {SC2335_SEG(IspTable1, u32Flag, "flag"),
                                  SC2335_SEG(IspTable1, aau8Row, "rows of 16")};
inline constexpr Seg kTable2[] = {SC2335_SEG(IspTable2, au32Curve, "258-point curve over 20 bits")};
inline constexpr Seg kTable3[] = {
    SC2335_SEG(IspTable3, au16Curve, "1025-point curve over 12 bits"),
    SC2335_SEG(IspTable3, au8Reserved, ""),
};
inline constexpr Seg kTable4[] = {
    SC2335_SEG(IspTable4, au8Setting0, "settings"),
    SC2335_SEG(IspTable4, au8Setting1, "settings"),
    SC2335_SEG(IspTable4, au16Row0, "32-point row"),
    SC2335_SEG(IspTable4, au16Row1, "32-point row"),
    SC2335_SEG(IspTable4, au16Setting2, "settings"),
    SC2335_SEG(IspTable4, au8Setting3, "settings"),
    SC2335_SEG(IspTable4, au16Setting4, "settings"),
    SC2335_SEG(IspTable4, aau8Table0, "32-row byte table"),
    SC2335_SEG(IspTable4, aau16Table1, "first 32-row table"),
    SC2335_SEG(IspTable4, aau16Table2, "second 32-row table"),
    SC2335_SEG(IspTable4, au16Row2, "row"),
    SC2335_SEG(IspTable4, au16Row3, "row"),
    SC2335_SEG(IspTable4, aau8Rows, "byte rows"),
    SC2335_SEG(IspTable4, au16Row4, "row"),
    SC2335_SEG(IspTable4, au8Reserved, ""),
};
inline constexpr Seg kTable5[] = {
    SC2335_SEG(IspTable5, u32Flag, "flag"),      SC2335_SEG(IspTable5, u8Setting, "setting"),
    SC2335_SEG(IspTable5, aau8Row, "byte rows"), SC2335_SEG(IspTable5, u8Reserved0, ""),
    SC2335_SEG(IspTable5, au16Row, "row"),       SC2335_SEG(IspTable5, au8Reserved1, ""),
};
inline constexpr Seg kTable6[] = {SC2335_SEG(IspTable6, aau16Row, "rows"),
                                  SC2335_SEG(IspTable6, au8Reserved, "")};
inline constexpr Seg kTable7[] = {
    SC2335_SEG(IspTable7, au16Setting, "settings"),
    SC2335_SEG(IspTable7, aaau16Grid, "17 x 17 grids"),
};
inline constexpr Seg kTable8[] = {
    SC2335_SEG(IspTable8, u32Flag, "flag"),
    SC2335_SEG(IspTable8, au8Setting, "settings"),
    SC2335_SEG(IspTable8, u16Setting, "setting"),
    SC2335_SEG(IspTable8, aau16Row, "rows"),
};
inline constexpr Seg kTable9[] = {SC2335_SEG(IspTable9, u32Flag, "flag"),
                                  SC2335_SEG(IspTable9, aau8Row, "byte rows")};
inline constexpr Seg kTable10[] = {
    SC2335_SEG(IspTable10, u32Flag, "flag"),        SC2335_SEG(IspTable10, au8Reserved0, ""),
    SC2335_SEG(IspTable10, au8Setting, "settings"), SC2335_SEG(IspTable10, aau8Row, "byte rows"),
    SC2335_SEG(IspTable10, au8Reserved1, ""),       SC2335_SEG(IspTable10, aau16RowA, "rows"),
    SC2335_SEG(IspTable10, aau16RowB, "rows"),      SC2335_SEG(IspTable10, au16Tail, "tail"),
};
inline constexpr Seg kTable11[] = {
    SC2335_SEG(IspTable11, u32Flag, "flag"),
    SC2335_SEG(IspTable11, au16Curve, "128-point curve"),
    SC2335_SEG(IspTable11, au16Row, "row"),
};
inline constexpr Seg kTable14[] = {
    SC2335_SEG(IspTable14, u32Param0, "setting"),   SC2335_SEG(IspTable14, u32Param1, "setting"),
    SC2335_SEG(IspTable14, au16Param2, "settings"), SC2335_SEG(IspTable14, u32Param3, "setting"),
    SC2335_SEG(IspTable14, au16Param4, "settings"), SC2335_SEG(IspTable14, u32Param5, "setting"),
    SC2335_SEG(IspTable14, u16Param6, "setting"),   SC2335_SEG(IspTable14, aau8Row, "byte rows"),
    SC2335_SEG(IspTable14, au8Param7, "settings"),  SC2335_SEG(IspTable14, au16Param8, "settings"),
};
inline constexpr Seg kTable15[] = {
    SC2335_SEG(IspTable15, au8Reserved, ""),
    SC2335_SEG(IspTable15, au8Setting, "settings"),
};
inline constexpr Seg kTable16[] = {
    SC2335_SEG(IspTable16, u32Flag, "flag"),        SC2335_SEG(IspTable16, u32Param0, "setting"),
    SC2335_SEG(IspTable16, au16Param1, "settings"), SC2335_SEG(IspTable16, as16Param2, "signed settings"),
    SC2335_SEG(IspTable16, au8Param3, "settings"),  SC2335_SEG(IspTable16, au8Row, "byte row"),
    SC2335_SEG(IspTable16, au8Reserved, ""),
};
#undef SC2335_SEG

struct Layout {
    const Seg *segs;
    size_t nsegs;
    size_t size;
};
template <typename T, size_t N> constexpr Layout layout(const Seg (&s)[N]) { return {s, N, sizeof(T)}; }
// By slot; slots 12 and 13 carry no table.
inline constexpr Layout kLayouts[ISP_TABLE_SLOT_NUM] = {
    layout<IspTable0>(kTable0),
    layout<IspTable1>(kTable1),
    layout<IspTable2>(kTable2),
    layout<IspTable3>(kTable3),
    layout<IspTable4>(kTable4),
    layout<IspTable5>(kTable5),
    layout<IspTable6>(kTable6),
    layout<IspTable7>(kTable7),
    layout<IspTable8>(kTable8),
    layout<IspTable9>(kTable9),
    layout<IspTable10>(kTable10),
    layout<IspTable11>(kTable11),
    {nullptr, 0, 0},
    {nullptr, 0, 0},
    layout<IspTable14>(kTable14),
    layout<IspTable15>(kTable15),
    layout<IspTable16>(kTable16),
};

// Every table's members follow each other without a gap and fill it, so
// no member is left out here.
constexpr bool layouts_tile()
{
    for (const Layout &l : kLayouts) {
        size_t at = 0;
        for (size_t i = 0; i < l.nsegs; ++i) {
            if (l.segs[i].off != at) {
                return false;
            }
            at += count(l.segs[i]) * width_of(l.segs[i].ty);
        }
        if (at != l.size) {
            return false;
        }
    }
    return true;
}
static_assert(layouts_tile(), "table layouts tile their tables");

// The member `key` of the table in `slot`; null when there is none.
inline const Seg *find(int slot, const char *key)
{
    const Layout &l = kLayouts[slot];
    for (size_t i = 0; i < l.nsegs; ++i) {
        if (std::strcmp(l.segs[i].key, key) == 0) {
            return &l.segs[i];
        }
    }
    return nullptr;
}

} // namespace sc2335::layout

#endif // SC2335_DEFAULTS_ISP_TABLE_LAYOUT_H
