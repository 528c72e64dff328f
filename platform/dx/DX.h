#pragma once
// The whole platform layer in one include.
#include "platform/dx/Application.h"
#include "platform/dx/Backend.h"
#include "platform/dx/DXDraw.h"
#include "platform/dx/Headless.h"
#include "platform/dx/ImageList.h"
#include "platform/dx/Input.h"
#include "platform/dx/SdlBackend.h"
#include "platform/dx/Sprite.h"
#include "platform/dx/Surface.h"
#include "platform/dx/Timer.h"
#include "platform/dx/Types.h"
#include "platform/dx/WaveList.h"
