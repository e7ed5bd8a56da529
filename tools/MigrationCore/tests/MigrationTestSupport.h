/*
 * Gives the migration tests one macro that prepares a database or ends the test, along with the
 * fixtures and GoogleTest.
 */
#pragma once

#include "MigrationFixtures.h"

#include <gtest/gtest.h>

/* This is a macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in. It
   therefore belongs directly in a test body or another function returning void. Only MariaDB is
   checked for its binaries, and their absence skips the test. */
#define VX_PREPARE_MIGRATION_DATABASE(db, backend, layout)                                                       \
    do {                                                                                                          \
        if ((backend) == vx::test::MigrationBackend::MariaDb) {                                                   \
            QString skip;                                                                                         \
            if (!vx::test::MariaDbServer::binariesAvailable(&skip))                                               \
                GTEST_SKIP() << skip.toStdString();                                                               \
        }                                                                                                         \
        db = std::make_unique<vx::test::MigrationDatabase>(backend, layout);                                      \
        QString prepareError;                                                                                     \
        ASSERT_TRUE(db->prepare(&prepareError)) << prepareError.toStdString();                                    \
    } while (false)
