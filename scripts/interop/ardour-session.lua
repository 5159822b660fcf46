-- Builds an Ardour session headlessly for scripts/interop-vst (run by ardourN-lua).
--
--   ardour7-lua ardour-session.lua SESSION_DIR NAME PLUGIN.so FRAMES RATE [SNAP:IDX=VAL,IDX=VAL ...]
--
-- With the "None (Dummy)" backend it creates the session NAME (RATE Hz) with one stereo
-- audio track "Tone", a FRAMES long stereo placeholder region at 0 (a bounce of the empty
-- track: Ardour's own sources, which the caller then fills with the test WAV), and the
-- Linux VST plug-in whose file is PLUGIN.so as the track's first processor. The state is
-- saved as NAME; each SNAP argument sets the listed parameters (plug-in parameter index =
-- value in the parameter's own range), saves the snapshot SNAP and restores the values.
-- The plug-in must already be in Ardour's plug-in cache (ardour-vst-scanner) and its folder
-- on LXVST_PATH. Prints "INTEROP-SESSION-OK" at the end when everything worked.

local sdir, sname, plugpath = arg[1], arg[2], arg[3]
local frames, rate = tonumber(arg[4]), tonumber(arg[5])
assert(sdir and sname and plugpath and frames and rate,
       "usage: ardour-session.lua SESSION_DIR NAME PLUGIN.so FRAMES RATE [SNAP:IDX=VAL,...]")

ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "cannot select the None (Dummy) backend")
AudioEngine:set_sample_rate(rate)
assert(AudioEngine:start(false) == 0, "the audio engine did not start")

-- the plug-in, found by the file it was scanned from
local info
for p in ARDOUR.LuaAPI.list_plugins():iter() do
	if p.type == ARDOUR.PluginType.LXVST and p.path == plugpath then info = p end
end
if not info then
	print("INTEROP-ERROR: Ardour does not list an LXVST plug-in from " .. plugpath)
	return
end
print(string.format("plugin: '%s' by '%s', unique id %s, category '%s', %d in / %d out (audio)",
	info.name, info.creator, info.unique_id, info.category,
	info.n_inputs:n_audio(), info.n_outputs:n_audio()))
local npresets = 0
for _ in info:get_presets():iter() do npresets = npresets + 1 end
print("plugin: " .. npresets .. " factory presets (VST programs) listed by Ardour")

assert(create_session(sdir, sname, rate), "create_session failed")
Session:cfg():set_native_file_header_format(ARDOUR.HeaderFormat.WAVE)

-- one stereo track with a FRAMES long stereo region at 0
local tl = Session:new_audio_track(2, 2, nil, 1, "Tone",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
assert(tl:size() == 1, "new_audio_track failed")
local track = tl:front()
local region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), track:main_outs(), false, "tone")
assert(not region:isnil(), "bounce_range failed")
track:playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)
print(string.format("session: track '%s' %d in / %d out, region '%s' %d frames",
	track:name(), track:n_inputs():n_audio(), track:n_outputs():n_audio(),
	region:name(), region:length():samples()))

-- the plug-in as the track's first processor
local proc = ARDOUR.LuaAPI.new_plugin(Session, info.unique_id, ARDOUR.PluginType.LXVST, "")
if proc:isnil() then
	print("INTEROP-ERROR: Ardour could not instantiate " .. info.name)
	return
end
if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then
	print("INTEROP-ERROR: Ardour could not add " .. info.name .. " to a stereo track")
	return
end
local plugin = proc:to_insert():plugin(0)
local nparams = plugin:parameter_count()
print(string.format("plugin: instantiated '%s', %d parameters", plugin:name(), nparams))
local defaults = {}
for i = 0, nparams - 1 do
	local _, pd = plugin:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
	defaults[i] = ARDOUR.LuaAPI.get_processor_param(proc, i)
	print(string.format("  param %d '%s' [%g .. %g] = %g", i, plugin:parameter_label(i),
		pd[2].lower, pd[2].upper, defaults[i]))
end

assert(Session:save_state("", false, false, false, false, false) == 0, "saving the session failed")
print("session: saved " .. sname)

for k = 6, #arg do
	local snap, list = string.match(arg[k], "^([%w_%-]+):(.*)$")
	assert(snap, "bad snapshot argument: " .. arg[k])
	local changed = {}
	for idx, val in string.gmatch(list, "(%d+)=([%d%.eE+%-]+)") do
		idx, val = tonumber(idx), tonumber(val)
		if idx >= nparams or not ARDOUR.LuaAPI.set_processor_param(proc, idx, val) then
			print("INTEROP-ERROR: cannot set parameter " .. idx .. " to " .. val)
			return
		end
		changed[#changed + 1] = idx
		print(string.format("  %s: param %d '%s' = %g (reads back %g)", snap, idx,
			plugin:parameter_label(idx), val, ARDOUR.LuaAPI.get_processor_param(proc, idx)))
	end
	assert(Session:save_state(snap, false, false, false, false, false) == 0, "saving " .. snap .. " failed")
	print("session: saved snapshot " .. snap)
	for _, idx in ipairs(changed) do ARDOUR.LuaAPI.set_processor_param(proc, idx, defaults[idx]) end
end

close_session()
print("INTEROP-SESSION-OK")
