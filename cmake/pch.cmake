# Precompiled headers for the Qt code: the Qt and standard headers most files include are parsed
# once per build tree instead of once per file (most of a widget file's compile time). GCC takes a
# header only where the macros its headers look at are defined as when it was built, so there is
# one host per kind (Qt Core, Qt Widgets, Qt Widgets and Test with Qt Network, and GoogleTest alone
# or with Qt Core); every other target of the same kind reuses its host's header. A target whose flags make GCC
# refuse the header fails the build (-Winvalid-pch with -Werror), and builds with the plain headers
# when warnings are not errors.
option(QM3_PCH "Precompiled Qt headers" ON)
# The libraries compile in batches of files (a unity build): most of a small file's compile is the
# compiler's start and the header, paid once per batch. A library whose files cannot share one
# translation unit says so with UNITY_BUILD OFF.
option(QM3_UNITY "Compile the libraries' files in batches" ON)

# What goes into the header, by kind.
set(QM3_PCH_STD <algorithm> <array> <cstdint> <cstring> <functional> <map> <memory> <string> <vector>)
set(QM3_PCH_CORE ${QM3_PCH_STD} <QByteArray> <QCoreApplication> <QDir> <QElapsedTimer> <QEvent> <QFile>
  <QFileInfo> <QList> <QObject> <QPointer> <QRegularExpression> <QString> <QStringList> <QTimer>)
set(QM3_PCH_WIDGETS ${QM3_PCH_CORE} <QApplication> <QColor> <QComboBox> <QDialog> <QFont> <QGridLayout>
  <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMouseEvent> <QPainter> <QPixmap> <QPushButton> <QStyle> <QWidget>)
set(QM3_PCH_TEST ${QM3_PCH_WIDGETS} <QSignalSpy> <QTest>)
# GoogleTest's header for the tests written with it, alone or with Qt Core's.
set(QM3_PCH_GTEST ${QM3_PCH_STD} <gtest/gtest.h>)
set(QM3_PCH_COREGTEST ${QM3_PCH_CORE} <gtest/gtest.h>)

function(qm3_pch_host name headers)
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_link_libraries(${name} PRIVATE qm3_warnings ${ARGN})
  target_precompile_headers(${name} PRIVATE ${${headers}})
  # ccache otherwise reads the whole header (140-210 MB) again for every file that uses it, which
  # cost about a second per file; with a checksum file beside it (CCACHE_PCH_EXTSUM) it reads that
  # instead. The checksum is of the content only, so clones can share the cache, and every user
  # waits for it: a user compiled against a stale checksum could take a wrong object from the cache.
  set(gch ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.dir/cmake_pch.hxx.gch)
  add_custom_command(OUTPUT ${gch}.sum
    COMMAND sh -c "sha1sum < '${gch}' > '${gch}.sum'"
    DEPENDS ${gch} VERBATIM)
  add_custom_target(${name}_sum DEPENDS ${gch}.sum)
endfunction()

# The Qt modules a target links, directly or through its libraries, and the level it compiles at:
# Test needs Qt Test and Qt Widgets, Widgets needs Qt Widgets, any other module is Core.
function(qm3_qt_level target out out_modules)
  set(modules "")
  set(seen "")
  set(todo ${target})
  # Not while(todo): if() takes a list whose last item ends in -NOTFOUND (a property an executable
  # lacks) for false, which once ended the walk early and left every executable without its header.
  while(NOT "${todo}" STREQUAL "")
    list(POP_FRONT todo t)
    # GoogleTest's targets are known only in the test folders that look for it: told by name.
    if(t MATCHES "^GTest::")
      list(APPEND modules GTest)
      continue()
    endif()
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t MATCHES "^Qt6::(.*)$")
      list(APPEND modules ${CMAKE_MATCH_1})
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l ${libs} ${ilibs})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      if(NOT l MATCHES "^\\$<" AND NOT l MATCHES "-NOTFOUND$")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out_modules} "${modules}" PARENT_SCOPE)
  list(REMOVE_ITEM modules GTest)
  if("Test" IN_LIST modules AND "Widgets" IN_LIST modules)
    set(${out} Test PARENT_SCOPE)
  elseif("Widgets" IN_LIST modules)
    set(${out} Widgets PARENT_SCOPE)
  elseif(modules)
    set(${out} Core PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Every target below DIR that compiles against Qt reuses the host of its kind, made on first use.
function(qm3_use_pch dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(t MATCHES "^qm3_pch" OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(unity ${t} UNITY_BUILD)
    if(QM3_UNITY AND NOT type STREQUAL "EXECUTABLE" AND unity MATCHES "NOTFOUND$")
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON)
    endif()
    qm3_qt_level(${t} level modules)
    set(gtest OFF)
    if("GTest" IN_LIST modules AND (level STREQUAL "" OR level STREQUAL "Core"))
      set(gtest ON)
    endif()
    if(NOT level AND NOT gtest)
      continue()
    endif()
    # Of the module macros only Qt Test's header looks at one the level does not fix
    # (QT_NETWORK_LIB); the Core and Widgets headers take any set. A Test target without Qt
    # Network gets it too, which costs it nothing, rather than a header of its own (20 s to build).
    set(key ${level})
    set(qtlibs Qt6::Core)
    if(level STREQUAL "Widgets")
      set(qtlibs Qt6::Widgets)
    elseif(level STREQUAL "Test")
      set(qtlibs Qt6::Widgets Qt6::Test Qt6::Network)
      if(NOT "Network" IN_LIST modules)
        target_link_libraries(${t} PRIVATE Qt6::Network)
      endif()
    endif()
    if(gtest)
      # A GoogleTest test parses gtest.h (2 s under the sanitizers) once per build instead.
      set(key ${level}GTest)
      if(level STREQUAL "")
        set(qtlibs "")
      endif()
      list(APPEND qtlibs GTest::gtest)
    endif()
    set(host qm3_pch_${key})
    if(gtest AND NOT TARGET GTest::gtest)
      find_package(GTest REQUIRED)
    endif()
    if(NOT TARGET ${host})
      string(TOUPPER "QM3_PCH_${key}" headers)
      qm3_pch_host(${host} ${headers} ${qtlibs})
    endif()
    target_precompile_headers(${t} REUSE_FROM ${host})
    add_dependencies(${t} ${host}_sum)
    # A program's moc batch is empty when its classes are in its .cpp (every test's are): loading
    # the header for it cost 2-4 s of a sanitizer build per program, for nothing.
    if(type STREQUAL "EXECUTABLE")
      get_target_property(bindir ${t} BINARY_DIR)
      set_source_files_properties(${bindir}/${t}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${t}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    qm3_use_pch(${d})
  endforeach()
endfunction()
