/*
 * Hands the controls the artwork's functions for drawing and sizing skins.
 */
#include "window/skins.h"

#include "controls/skinprovider.h"
#include "resources/artwork.h"

void InstallSkinProvider() { SetSkinProvider(&RenderSkin, &SkinNaturalSize); }
