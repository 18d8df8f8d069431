// The factory of upgrade algorithms by project type: two places for the life of the program, so
// that a program creates at most two algorithms.
#pragma once

#include "engine/core/cPatchExecIntf.h"

#include <memory>

// An assertion naming the project type when the factory has no algorithm for it (the type is
// compared without regard to case).
void CheckProjectType(const QString &ProjectType);
// Creates the algorithm of the project type (without regard to case) with the settings the
// provider fills; True when one came back. Assertions: provider and sink given, a known type,
// more than four settings filled, a free place. Progress is not owned: the caller keeps it alive
// as long as the algorithm runs.
bool CreateAlgorithm(const QString &ProjectType, IParamStructProvider *Provider,
                     IProgressUpdater *Progress, std::shared_ptr<IAlgorithmExecutor> &Algorithm);
// Drops the factory's reference to Algorithm and the caller's; an assertion when the factory
// never made it.
void ReleaseAlgorithm(std::shared_ptr<IAlgorithmExecutor> &Algorithm);
// Tests: empties the places and resets the count of places used.
void ResetAlgorithmFactory();
