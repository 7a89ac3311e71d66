# SPDX-License-Identifier: MIT
# Writes file IN as a C++ byte array SYMBOL (and its size) into OUT:
#   cmake -DIN=file -DOUT=file.cpp -DSYMBOL=g_au8Name -DSIZE=g_szName -P embed.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR n "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT}.tmp "// Generated from ${IN} by embed.cmake.\n#include <cstddef>\n"
     "extern const unsigned char ${SYMBOL}[];\nextern const size_t ${SIZE};\n"
     "const unsigned char ${SYMBOL}[] = {\n${bytes}0};\nconst size_t ${SIZE} = ${n};\n")
file(RENAME ${OUT}.tmp ${OUT})
