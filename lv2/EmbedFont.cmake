# Writes a font file as a C++ array of its bytes: cmake -DFONT=IN.ttf -DOUTPUT=OUT.cpp -P EmbedFont.cmake
file (READ "${FONT}" bytes HEX)
string (LENGTH "${bytes}" digits)
math (EXPR size "${digits} / 2")
string (REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string (REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
get_filename_component (name "${FONT}" NAME)
file (WRITE "${OUTPUT}.tmp"
      "// ${name}, written by EmbedFont.cmake.\n#include \"EditorFont.h\"\n\nnamespace flintwick::editor\n{\n"
      "extern const unsigned char monospaceFont[] = {\n${bytes}};\nextern const std::size_t monospaceFontSize = ${size};\n}\n")
file (RENAME "${OUTPUT}.tmp" "${OUTPUT}")
