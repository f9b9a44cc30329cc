# Precompiled headers for the Qt code: the Qt and standard headers most files include are parsed
# once per build tree instead of once per file (most of a widget file's compile time). Three hosts,
# by Qt level (below); every other target of the same level reuses its host's header,
# so the header is built three times in all, not once per target. A target whose flags make GCC refuse
# the header fails the build (-Winvalid-pch with -Werror), and builds with the plain headers when
# warnings are not errors.
option(QM3_PCH "Precompiled Qt headers" ON)

# GCC takes a header only where the Qt modules' macros are those it was built with: one host
# per Qt level (Core, Widgets, Widgets and Test).
set(QM3_PCH_CORE <algorithm> <array> <cstdint> <cstring> <functional> <map> <memory> <string> <vector>
  <QByteArray> <QCoreApplication> <QDir> <QElapsedTimer> <QEvent> <QFile> <QFileInfo> <QList> <QObject>
  <QPointer> <QRegularExpression> <QString> <QStringList> <QTimer>)
set(QM3_PCH_WIDGETS ${QM3_PCH_CORE} <QApplication> <QColor> <QComboBox> <QDialog> <QFont> <QGridLayout>
  <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMouseEvent> <QPainter> <QPixmap> <QPushButton> <QStyle> <QWidget>)
set(QM3_PCH_TEST ${QM3_PCH_WIDGETS} <QSignalSpy> <QTest>)

function(qm3_pch_host name headers)
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_link_libraries(${name} PRIVATE qm3_warnings ${ARGN})
  target_precompile_headers(${name} PRIVATE ${${headers}})
endfunction()

# The Qt level a target compiles at (Test, Widgets, Core or nothing), through the libraries it
# links: Test needs Qt Test and Qt Widgets, Widgets needs Qt Widgets, any other Qt module is Core.
function(qm3_qt_level target out)
  set(modules "")
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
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
      if(NOT l MATCHES "^\\$<")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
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

# Every target below DIR that compiles against Qt reuses the host of its level.
function(qm3_use_pch dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(t MATCHES "^qm3_pch" OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    qm3_qt_level(${t} level)
    if(level STREQUAL "Test")
      target_precompile_headers(${t} REUSE_FROM qm3_pch_test)
    elseif(level STREQUAL "Widgets")
      target_precompile_headers(${t} REUSE_FROM qm3_pch_widgets)
    elseif(level STREQUAL "Core")
      target_precompile_headers(${t} REUSE_FROM qm3_pch_core)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    qm3_use_pch(${d})
  endforeach()
endfunction()
