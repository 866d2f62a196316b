// A small JPEG of what a sample camera sees of the sample's points.
#pragma once

#include <string>
#include <vector>

#include "tools/make_sample/scene.h"

std::string renderThumbnail(const SampleCamera& camera, const std::vector<PointRecord>& points,
                            int width, int height);
