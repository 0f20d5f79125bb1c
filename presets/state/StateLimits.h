#pragma once

/** The limits of a saved state block's text that every reader of it keeps, with JUCE or
    without: the plug-in refuses a block beyond them. Free of JUCE. */
namespace flintwick::state
{
/** The parser and the value tree recurse once per level of nesting, so a hostile block nested
    deeply enough would overflow the stack. Our own blocks are two levels deep. */
constexpr int maxDepth = 64;

/** Our own blocks are under 200 bytes. JUCE's parser is slow and takes many times
    the text's size in memory on large texts, so anything larger than this is refused. */
constexpr int maxTextBytes = 1 << 20;
} // namespace flintwick::state
