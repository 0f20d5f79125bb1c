# Highway's run-time part (target detection and dispatch), built as a static, position-
# independent library with hidden symbols and linked into the plug-in, so the bundle needs
# no Highway library at run time. The vector code itself is in Highway's headers.
add_library (flintwick_hwy STATIC
    "${HWY_DIR}/hwy/aligned_allocator.cc"
    "${HWY_DIR}/hwy/per_target.cc"
    "${HWY_DIR}/hwy/print.cc"
    "${HWY_DIR}/hwy/targets.cc")
target_include_directories (flintwick_hwy SYSTEM PUBLIC "${HWY_DIR}")
target_compile_definitions (flintwick_hwy PUBLIC HWY_STATIC_DEFINE)
set_target_properties (flintwick_hwy PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
