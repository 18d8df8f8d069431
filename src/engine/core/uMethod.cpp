/*
 * Creates and releases upgrade algorithms through a static factory with two places.
 * CreateAlgorithm asserts a provider, a progress sink, a known project type and more than four
 * filled settings, then stores a new TcAlgorithmPatch in the next place and hands it to the
 * caller. ReleaseAlgorithm clears the matching place and the caller's pointer.
 * ResetAlgorithmFactory empties both places and the count.
 */
#include "engine/core/uMethod.h"

#include "engine/core/cAlgorithmPatch.h"
#include "platform/Exceptions.h"

#include <array>

namespace {

const char *const kProjectTypes[] = {"UKSU", "QRV", "XJ", "WQ", "YMA"};

struct TFactory {
  std::array<std::shared_ptr<IAlgorithmExecutor>, 2> Places;
  // ReleaseAlgorithm never lowers this count, so a cleared place is not reused: the third
  // CreateAlgorithm asserts unless ResetAlgorithmFactory ran in between.
  size_t Used = 0; // only grows
};

TFactory &factory() {
  static TFactory instance;
  return instance;
}

} // namespace

void CheckProjectType(const QString &ProjectType) {
  bool known = false;
  // The loop does not stop at a match.
  for (const char *type : kProjectTypes)
    if (ProjectType.compare(QLatin1String(type), Qt::CaseInsensitive) == 0)
      known = true;
  TOVEK_ASSERT(known,
               QStringLiteral("Для типа проекта \"%1\" обработка не определена").arg(ProjectType));
}

bool CreateAlgorithm(const QString &ProjectType, IParamStructProvider *Provider,
                     IProgressUpdater *Progress, std::shared_ptr<IAlgorithmExecutor> &Algorithm) {
  TOVEK_ASSERT(Provider != nullptr, QStringLiteral("CreateAlgorithm: not Assigned(Provider)"));
  TOVEK_ASSERT(Progress != nullptr, QStringLiteral("CreateAlgorithm: not Assigned(Progress)"));
  CheckProjectType(ProjectType);
  TParamStruct params;
  // The filled-settings check comes before a place is taken, so a refused call uses no place.
  TOVEK_ASSERT(Provider->FillParams(AllFillParams, params) > 4,
               QStringLiteral("CreateAlgorithm: FillParams <= 4"));
  TFactory &f = factory();
  TOVEK_ASSERT(
      f.Used < f.Places.size(),
      QStringLiteral("кол-во создаваемых обьектов должно быть не больше длины массива\r\n"));
  auto algorithm = std::make_shared<TcAlgorithmPatch>(params, Progress);
  f.Places[f.Used++] = algorithm;
  Algorithm = algorithm;
  return Algorithm != nullptr;
}

void ReleaseAlgorithm(std::shared_ptr<IAlgorithmExecutor> &Algorithm) {
  if (!Algorithm)
    return;
  for (auto &place : factory().Places)
    if (place == Algorithm) {
      place.reset();
      Algorithm.reset();
      return;
    }
  TOVEK_ASSERT(
      false, QStringLiteral("Обьект Алгоритм не уничтожен по причине отсутствия его в списке\r\n"));
}

void ResetAlgorithmFactory() {
  factory().Places = {};
  factory().Used = 0;
}
