# Outside packages, found once for the whole tree.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Sql Network Xml Svg PrintSupport Charts Test Concurrent)
find_package(Boost 1.74 REQUIRED COMPONENTS date_time)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(OpenSSL REQUIRED)
find_package(XercesC REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
if(VX_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3 fftw3f)
pkg_check_modules(LAPACKE REQUIRED IMPORTED_TARGET lapacke)
pkg_check_modules(QUAZIP REQUIRED IMPORTED_TARGET quazip)

# Qwt for Qt 5 ships no CMake package.
find_path(QWT_INCLUDE_DIR qwt.h PATH_SUFFIXES qwt REQUIRED)
find_library(QWT_LIBRARY NAMES qwt-qt5 REQUIRED)
if(NOT TARGET Vx::Qwt)
  add_library(Vx::Qwt UNKNOWN IMPORTED)
  set_target_properties(Vx::Qwt PROPERTIES
    IMPORTED_LOCATION ${QWT_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${QWT_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "Qt5::Widgets;Qt5::PrintSupport;Qt5::Svg")
endif()

# libedf (writing side of EDF files).
find_path(EDFLIB_INCLUDE_DIR edflib.h REQUIRED)
find_library(EDFLIB_LIBRARY NAMES edf REQUIRED)
if(NOT TARGET Vx::libedf)
  add_library(Vx::libedf UNKNOWN IMPORTED)
  set_target_properties(Vx::libedf PROPERTIES
    IMPORTED_LOCATION ${EDFLIB_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${EDFLIB_INCLUDE_DIR})
endif()

# Protocol buffers (the graph files of the network layer) and OpenCV's dnn module, which
# Debian ships without a CMake package when only the dnn development files are installed.
find_package(Protobuf REQUIRED)
find_path(OPENCV_INCLUDE_DIR opencv2/dnn.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_DNN_LIBRARY NAMES opencv_dnn REQUIRED)
find_library(OPENCV_CORE_LIBRARY NAMES opencv_core REQUIRED)
if(NOT TARGET Vx::OpenCvDnn)
  add_library(Vx::OpenCvDnn INTERFACE IMPORTED)
  set_target_properties(Vx::OpenCvDnn PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${OPENCV_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "${OPENCV_DNN_LIBRARY};${OPENCV_CORE_LIBRARY}")
endif()
