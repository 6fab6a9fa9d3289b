// Close-up of a record player: platter in front, tone arm at the right,
// warm orange room out of focus behind. Rendered by tools/make-skins.sh.
#version 3.7;
global_settings { assumed_gamma 1.0 max_trace_level 8 }

#declare Groove = texture {
  pigment { color rgb <0.012, 0.012, 0.014> }
  normal { onion 0.5 scale 0.0045 }
  finish { specular 0.6 roughness 0.02 reflection { 0.004, 0.02 } diffuse 0.3 }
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
  look_at  <1.0, 0.12, 0.35>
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
light_source { <3, 2.5, 6> color rgb <1.25, 0.6, 0.22>
  area_light <2, 0, 0>, <0, 2, 0>, 4, 4 adaptive 1 }
// faint fill from the camera side
light_source { <1, 2, -6> color rgb <0.18, 0.16, 0.15> shadowless }

// warm orange room, far behind
plane { z, 14
  pigment { gradient y color_map { [0 color rgb <0.40, 0.12, 0.03>] [0.5 color rgb <0.66, 0.26, 0.06>] [1 color rgb <0.30, 0.09, 0.03>] } scale 10 translate -y*2 }
  finish { emission 0.42 diffuse 0.22 } }
plane { y, -0.9 pigment { color rgb <0.30, 0.10, 0.03> } finish { emission 0.08 diffuse 0.4 } }

// out-of-focus lamps in the room
#declare R = seed(7);
#for (I, 0, 44)
  #declare P = <-9 + 20 * rand(R), -0.5 + 6 * rand(R), 4.5 + 8.5 * rand(R)>;
  #declare Hue = rand(R);
  sphere { P, 0.06 + 0.22 * rand(R) * rand(R)
    pigment { color rgb <0.62, 0.3 + 0.3 * Hue, 0.1 + 0.3 * Hue * Hue> }
    finish { emission 0.9 + 0.6 * rand(R) diffuse 0 } no_shadow }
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
// glossy gaps between the tracks, unevenly spaced as real tracks are
#declare Gaps = array[7] { 0.70, 0.81, 0.95, 1.03, 1.21, 1.34, 1.52 };
#for (Rg, 0, 6)
  difference {
    cylinder { <0, 0.1816, 0>, <0, 0.1823, 0>, Gaps[Rg] + 0.007 }
    cylinder { <0, 0.18, 0>, <0, 0.19, 0>, Gaps[Rg] }
    texture { BlackGloss } }
#end
// the label: red paper, a cream rim band with lettering round it, a palm
// emblem and lines of small print, all printed a hair above the paper
#declare Paper = finish { specular 0.15 roughness 0.06 diffuse 0.7 }
#declare Ink = texture { pigment { color rgb <0.80, 0.70, 0.50> } finish { Paper } }
#declare Print = texture { pigment { color rgb <0.10, 0.05, 0.04> } finish { Paper } }
cylinder { <0, 0.182, 0>, <0, 0.1835, 0>, 0.52
  texture { pigment { color rgb <0.50, 0.085, 0.05> } finish { Paper } } }
difference {
  cylinder { <0, 0.1835, 0>, <0, 0.1837, 0>, 0.5 }
  cylinder { <0, 0.18, 0>, <0, 0.19, 0>, 0.44 }
  texture { Ink } }
#declare LR = seed(11);
#for (A, 0, 250, 6.5)  // letters round the rim band: strokes of varied width
  box { <-0.006 - 0.009 * rand(LR), 0.1837, 0.452>, <0.006 + 0.009 * rand(LR), 0.1839, 0.488> rotate y * A texture { Print } }
#end
union {  // palm emblem: a trunk and five leaves
  cylinder { <-0.02, 0.1837, -0.3>, <0.03, 0.1837, -0.1>, 0.012 }
  #for (L, 0, 4)
    sphere { <0, 0, 0>, 1 scale <0.085, 0.0002, 0.017> translate <0.07, 0, 0> rotate y * (200 + 35 * L) translate <0.03, 0.1837, -0.1> }
  #end
  texture { Ink } }
#for (Ln, 0, 3)  // small print
  box { <-0.16 + 0.03 * Ln, 0.1836, 0.12 + 0.055 * Ln>, <0.17 - 0.045 * rand(LR), 0.1838, 0.145 + 0.055 * Ln> texture { Ink } }
#end
cylinder { <0, 0.182, 0>, <0, 0.1838, 0>, 0.05 texture { Ink } }
cylinder { <0, 0.15, 0>, <0, 0.27, 0>, 0.018 texture { Chrome } }

// tone arm: pivot at the back right; an S-bent tube swept from the pivot to
// the headshell, a ridged counterweight behind the pivot, a lift and a rest
#declare Pivot = <2.5, 0, 0.45>;
union {
  cylinder { Pivot, Pivot + <0, 0.2, 0>, 0.22 texture { Alu } }
  torus { 0.22, 0.012 translate Pivot + <0, 0.2, 0> texture { Chrome } }
  cylinder { Pivot + <0, 0.2, 0>, Pivot + <0, 0.3, 0>, 0.09 texture { Chrome } }
  sphere { Pivot + <0, 0.34, 0>, 0.06 texture { Chrome } }
  // counterweight on a stub: three rings of different size
  cylinder { Pivot + <0, 0.34, 0>, Pivot + <0.24, 0.34, 0.56>, 0.022 texture { Chrome } }
  #declare Cw = vnormalize(<0.24, 0, 0.56>);
  cylinder { Pivot + <0, 0.34, 0> + Cw * 0.26, Pivot + <0, 0.34, 0> + Cw * 0.44, 0.12 texture { Alu } }
  cylinder { Pivot + <0, 0.34, 0> + Cw * 0.28, Pivot + <0, 0.34, 0> + Cw * 0.31, 0.125 texture { Chrome } }
  cylinder { Pivot + <0, 0.34, 0> + Cw * 0.44, Pivot + <0, 0.34, 0> + Cw * 0.5, 0.09 texture { Chrome } }
  // the tube, bent in an S towards the record
  sphere_sweep { cubic_spline 6,
    Pivot + <0.1, 0.34, 0.3>, 0.028,
    Pivot + <0, 0.34, 0>, 0.028,
    <2.05, 0.33, -0.1>, 0.028,
    <1.6, 0.315, -0.62>, 0.027,
    <1.2, 0.295, -0.68>, 0.026,
    <0.95, 0.29, -0.6>, 0.026
    texture { Chrome } }
  // headshell: a tapered plate with a finger lift
  prism { linear_sweep linear_spline -0.012, 0.012, 5,
    <-0.17, -0.05>, <0.12, -0.075>, <0.12, 0.075>, <-0.17, 0.05>, <-0.17, -0.05>
    rotate y * -14 translate <1.14, 0.285, -0.67> texture { Alu } }
  box { <-0.09, -0.058, -0.042>, <0.09, 0.0, 0.042> rotate y * -14 translate <1.12, 0.272, -0.65>
    texture { pigment { color rgb <0.42, 0.05, 0.035> } finish { specular 0.7 roughness 0.01 reflection 0.06 diffuse 0.6 } } }
  cone { <1.08, 0.214, -0.64>, 0.006, <1.08, 0.184, -0.64>, 0.001 texture { Chrome } }
  cylinder { <1.02, 0.29, -0.74>, <0.97, 0.33, -0.84>, 0.009 texture { Chrome } }
  sphere { <0.97, 0.33, -0.84>, 0.013 texture { Chrome } }
  // arm rest
  cylinder { <2.3, 0, -0.9>, <2.3, 0.3, -0.9>, 0.03 texture { Alu } }
  cylinder { <2.24, 0.3, -0.9>, <2.36, 0.3, -0.9>, 0.035 texture { BlackGloss } }
}
