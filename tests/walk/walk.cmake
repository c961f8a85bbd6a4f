# The seeded walk through the app (tst_walk.cpp, built into tilmora-tests with
# the other test files): a short walk per role and seed, each an entry of its
# own so they run side by side and each in a process of its own. Two seeds per role:
# a fixed one, so a failure there is the same on every machine
# (tst_walk_<role>), and one taken from the commit configured, so each change
# walks a path of its own (tst_walk_<role>_commit). A longer walk: scripts/walk.
set(TL_WALK_FIXED_SEED 1)
set(TL_WALK_STEPS 15 CACHE STRING "Steps of each seed of the walk CTest runs per role")
execute_process(COMMAND git rev-parse --short=12 HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE tl_walk_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE tl_walk_git)
if(tl_walk_git EQUAL 0 AND tl_walk_commit MATCHES "^[0-9a-f]+$")
    set(TL_WALK_COMMIT_SEED 0x${tl_walk_commit})
else()
    # Not a checkout: the date of the configure run picks the path instead.
    string(TIMESTAMP TL_WALK_COMMIT_SEED "%Y%m%d")
endif()
# TL_WALK_SEED overrides the commit's seed (a CI run that wants another path).
if(DEFINED ENV{TL_WALK_SEED})
    set(TL_WALK_COMMIT_SEED $ENV{TL_WALK_SEED})
endif()
# ARGN: the walk's language (English when none).
function(tl_add_walk test_name role walk_seed walk_steps)
    add_test(NAME ${test_name} COMMAND tilmora-tests TestWalk walk:${role})
    set(test_home ${CMAKE_CURRENT_BINARY_DIR}/home/${test_name})
    file(MAKE_DIRECTORY ${test_home})
    set(walk_env "${TL_TEST_ENV}")
    # The walk drives whole windows as the use tests do.
    list(TRANSFORM walk_env REPLACE "/lsan\\.supp:" "/lsan-use.supp:")
    # Seconds on two cores under the sanitizers, roughly: started among the first.
    set_tests_properties(${test_name} PROPERTIES TIMEOUT 300 COST 20 ENVIRONMENT
        "${walk_env};TL_WALK_SEED=${walk_seed};TL_WALK_STEPS=${walk_steps};TL_WALK_LANGUAGE=${ARGN};HOME=${test_home};XDG_CONFIG_HOME=${test_home}/.config;XDG_DATA_HOME=${test_home}/.local/share;XDG_CACHE_HOME=${test_home}/.cache")
endfunction()
# Which logged refusals a walk lets pass.
add_test(NAME tst_walk_refusals COMMAND tilmora-tests TestWalk refusalsLetPass)
set_tests_properties(tst_walk_refusals PROPERTIES TIMEOUT 60 ENVIRONMENT "${TL_TEST_ENV}")
foreach(role owner manager cultivator viewer operator)
    tl_add_walk(tst_walk_${role} ${role} ${TL_WALK_FIXED_SEED} ${TL_WALK_STEPS} es)
    tl_add_walk(tst_walk_${role}_commit ${role} ${TL_WALK_COMMIT_SEED} ${TL_WALK_STEPS})
endforeach()

# Paths a walk once failed on, replayed to just past the step that failed so
# that what they found stays mended.
# A tag request nudged just before the walk ends: its notice's clearing timer
# was a coroutine left suspended, leaked at exit.
tl_add_walk(tst_walk_cultivator_nudge cultivator 262154840410571 15)
# A row the view made ahead in the background, cancelled when a search shrank
# the rows.
tl_add_walk(tst_walk_viewer_search_cleared viewer 11 32)
