# Dear ImGui for the native build, compiled from Debian's source package (fetched into .deps/sources by
# ./duskharbor setup) rather than taken from Debian's library, whose 16-bit characters cannot hold the
# emoji beyond U+FFFF: the core, the GLFW and OpenGL 3 backends and the std::string helpers, as the
# Windows build has them.
set(DUSKHARBOR_IMGUI_DIR "" CACHE PATH "Dear ImGui's source folder; empty: the one under .deps/sources")
set(imgui_dir "${DUSKHARBOR_IMGUI_DIR}")
if(NOT imgui_dir)
  file(GLOB found LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/.deps/sources/imgui-*")
  list(SORT found)
  list(POP_BACK found imgui_dir)
endif()
if(NOT EXISTS "${imgui_dir}/imgui.cpp")
  message(FATAL_ERROR "Dear ImGui's source is missing (${imgui_dir}): run ./duskharbor setup")
endif()
add_library(dh_imgui STATIC
  ${imgui_dir}/imgui.cpp ${imgui_dir}/imgui_draw.cpp ${imgui_dir}/imgui_tables.cpp ${imgui_dir}/imgui_widgets.cpp
  ${imgui_dir}/backends/imgui_impl_glfw.cpp ${imgui_dir}/backends/imgui_impl_opengl3.cpp
  ${imgui_dir}/misc/cpp/imgui_stdlib.cpp)
# The headers as Debian installs them: imgui_stdlib.h beside imgui.h, the backends under backends/.
target_include_directories(dh_imgui SYSTEM PUBLIC ${imgui_dir} ${imgui_dir}/misc/cpp)
target_compile_definitions(dh_imgui PUBLIC IMGUI_USE_WCHAR32)
# The toolkit's own code is not ours to keep warning-free.
target_compile_options(dh_imgui PRIVATE -w)
set_target_properties(dh_imgui PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(dh_imgui PUBLIC PkgConfig::GLFW ${CMAKE_DL_LIBS})
