// Close-up of a record player: platter in front, tone arm at the right,
// warm orange room out of focus behind. Rendered by tools/make-skins.sh.
#version 3.7;
global_settings { assumed_gamma 1.0 max_trace_level 8 }

#declare Groove = texture {
  pigment { color rgb <0.012, 0.012, 0.014> }
  normal { onion 0.35 scale 0.011 }
  finish { specular 0.7 roughness 0.008 reflection { 0.002, 0.015 } diffuse 0.3 }
}
#declare Alu = texture {
  pigment { color rgb <0.62, 0.62, 0.64> }
  normal { bumps 0.02 scale <0.002, 1, 0.002> }
  finish { metallic specular 0.8 roughness 0.006 reflection { 0.35 metallic } diffuse 0.35 }
}
#declare Chrome = texture {
  pigment { color rgb <0.78, 0.78, 0.80> }
  finish { metallic specular 0.9 roughness 0.003 reflection { 0.55 metallic } diffuse 0.2 }
}
#declare BlackGloss = texture {
  pigment { color rgb <0.02, 0.018, 0.017> }
  finish { specular 0.6 roughness 0.01 reflection { 0.03, 0.12 } diffuse 0.45 }
}
#declare Walnut = texture {
  pigment { wood turbulence 0.08 octaves 4
    color_map { [0.0 color rgb <0.20, 0.09, 0.04>] [0.6 color rgb <0.13, 0.055, 0.025>] [1.0 color rgb <0.25, 0.12, 0.05>] }
    scale <0.08, 0.08, 3> rotate <0, 90, 3> }
  finish { specular 0.35 roughness 0.02 reflection 0.05 diffuse 0.6 }
}

camera {
  location <-0.7, 0.78, -2.75>
  look_at  <0.75, 0.12, 0.35>
  right x * 1.6
  angle 50
  aperture 0.2
  blur_samples 60, 240
  focal_point <1.1, 0.26, -0.62>
  confidence 0.97
  variance 1/2000
}

// key light: soft, warm-white, above left
light_source { <-4, 6, -3> color rgb <1.15, 1.02, 0.9>
  area_light <2, 0, 0>, <0, 0, 2>, 5, 5 adaptive 1 circular orient }
// orange rim light from behind the player
light_source { <3, 2.5, 6> color rgb <1.6, 0.7, 0.22>
  area_light <2, 0, 0>, <0, 2, 0>, 4, 4 adaptive 1 }
// faint fill from the camera side
light_source { <1, 2, -6> color rgb <0.18, 0.16, 0.15> shadowless }

// warm orange room, far behind
plane { z, 14
  pigment { gradient y color_map { [0 color rgb <0.55, 0.16, 0.02>] [0.5 color rgb <0.95, 0.36, 0.05>] [1 color rgb <0.45, 0.12, 0.02>] } scale 10 translate -y*2 }
  finish { emission 0.55 diffuse 0.3 } }
plane { y, -0.9 pigment { color rgb <0.30, 0.10, 0.03> } finish { emission 0.08 diffuse 0.4 } }

// out-of-focus lamps in the room
#declare R = seed(7);
#for (I, 0, 26)
  #declare P = <-9 + 20 * rand(R), -0.5 + 6 * rand(R), 7 + 6 * rand(R)>;
  sphere { P, 0.08 + 0.12 * rand(R)
    pigment { color rgb <1.0, 0.55 + 0.25 * rand(R), 0.18> }
    finish { emission 2.2 diffuse 0 } no_shadow }
#end

// plinth
box { <-2.4, -0.55, -2.2>, <3.4, -0.06, 2.6> texture { Walnut } }
box { <-2.35, -0.06, -2.15>, <3.35, 0.0, 2.55> texture { BlackGloss } }

// platter with strobe dots on its rim
#declare PlatterR = 1.72;
union {
  difference {
    cylinder { <0, 0.0, 0>, <0, 0.16, 0>, PlatterR }
    #for (A, 0, 359, 3.6)
      box { <-0.012, 0.025, PlatterR - 0.01>, <0.012, 0.05, PlatterR + 0.02> rotate y * A }
    #end
  }
  texture { Alu }
}
// record
union {
  difference {
    cylinder { <0, 0.16, 0>, <0, 0.182, 0>, 1.62 }
    cylinder { <0, 0.15, 0>, <0, 0.19, 0>, 0.02 }
  }
  texture { Groove }
}
// run-out band and label
cylinder { <0, 0.1815, 0>, <0, 0.1822, 0>, 0.62 texture { BlackGloss } }
// glossy gaps between the tracks
#for (Rg, 0, 4)
  difference {
    cylinder { <0, 0.1816, 0>, <0, 0.1823, 0>, 0.86 + 0.16 * Rg + 0.012 }
    cylinder { <0, 0.18, 0>, <0, 0.19, 0>, 0.86 + 0.16 * Rg }
    texture { BlackGloss } }
#end
cylinder { <0, 0.182, 0>, <0, 0.1835, 0>, 0.52
  texture { pigment { radial frequency 1 color_map { [0 color rgb <0.55, 0.07, 0.04>] [0.5 color rgb <0.62, 0.10, 0.05>] [1 color rgb <0.55, 0.07, 0.04>] } }
    finish { specular 0.2 roughness 0.05 diffuse 0.7 } } }
cylinder { <0, 0.182, 0>, <0, 0.1838, 0>, 0.25 texture { pigment { color rgb <0.85, 0.70, 0.35> } finish { diffuse 0.7 } } }
cylinder { <0, 0.15, 0>, <0, 0.27, 0>, 0.018 texture { Chrome } }

// tone arm: pivot at the back right, tube reaching over the record
#declare Pivot = <2.55, 0, 1.25>;
#declare Stylus = <1.05, 0.2, -0.55>;
union {
  cylinder { Pivot, Pivot + <0, 0.22, 0>, 0.22 texture { Alu } }
  cylinder { Pivot + <0, 0.22, 0>, Pivot + <0, 0.34, 0>, 0.1 texture { Chrome } }
  // counterweight
  cylinder { Pivot + <0.28, 0.34, 0.62>, Pivot + <0.18, 0.34, 0.40>, 0.13 texture { Chrome } }
  cylinder { Pivot + <0.18, 0.34, 0.40>, Pivot + <0, 0.34, 0>, 0.03 texture { Chrome } }
  // tube, slightly S-curved by two segments
  cylinder { Pivot + <0, 0.34, 0>, <1.85, 0.32, -0.8>, 0.03 texture { Chrome } }
  sphere { <1.85, 0.32, -0.8>, 0.03 texture { Chrome } }
  cylinder { <1.85, 0.32, -0.8>, <1.25, 0.29, -0.72>, 0.03 texture { Chrome } }
  // headshell and cartridge
  box { <-0.16, -0.015, -0.07>, <0.16, 0.015, 0.07> rotate y * -12 translate <1.12, 0.285, -0.66> texture { Chrome } }
  box { <-0.09, -0.06, -0.045>, <0.09, 0.0, 0.045> rotate y * -12 translate <1.1, 0.27, -0.64>
    texture { pigment { color rgb <0.55, 0.05, 0.03> } finish { specular 0.7 roughness 0.01 reflection 0.08 diffuse 0.6 } } }
  // stylus
  cone { <1.06, 0.21, -0.63>, 0.006, <1.06, 0.184, -0.63>, 0.001 texture { Chrome } }
  // finger lift
  cylinder { <1.0, 0.29, -0.7>, <0.98, 0.34, -0.78>, 0.008 texture { Chrome } }
  // arm rest
  cylinder { <2.3, 0, -0.9>, <2.3, 0.3, -0.9>, 0.03 texture { Alu } }
}
