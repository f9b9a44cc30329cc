#pragma once
// The controls ask a provider for their pictures; the program's artwork is that provider.

// Registers the artwork's RenderSkin as the controls' picture source.
void InstallSkinProvider();
