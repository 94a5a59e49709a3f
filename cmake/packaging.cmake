# The tests that every program and stub says the project's version.
if(ZUB_TESTS AND NOT ZUB_WINDOWS)
  enable_testing()
  add_test(NAME version_everywhere
    COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/version_test.sh ${PROJECT_VERSION}
            ${PROJECT_SOURCE_DIR} $<TARGET_FILE:zubmake> $<TARGET_FILE:zubsfx>)
endif()
