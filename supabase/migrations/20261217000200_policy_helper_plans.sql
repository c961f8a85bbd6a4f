-- The row-level-security helpers run in nearly every statement of every request.
-- PL/pgSQL plans a function's statement afresh for each of its first five calls in a
-- session before it settles on a cached plan, so a burst of requests on sessions that
-- have served little (a screen's dozen reads side by side) spent a third of the
-- database's time planning the same few joins. Their parameters (permission keys, ids
-- compared for equality) do not change the best plan: each session plans them once
-- and keeps the plan.
ALTER FUNCTION public.permitted_farms(VARIADIC text[]) SET plan_cache_mode = force_generic_plan;
ALTER FUNCTION public.permitted_organizations(VARIADIC text[]) SET plan_cache_mode = force_generic_plan;
ALTER FUNCTION public.readable_organizations(VARIADIC text[]) SET plan_cache_mode = force_generic_plan;
ALTER FUNCTION public.member_organizations() SET plan_cache_mode = force_generic_plan;
ALTER FUNCTION public.visible_farms() SET plan_cache_mode = force_generic_plan;
ALTER FUNCTION public.fellow_members() SET plan_cache_mode = force_generic_plan;
ALTER FUNCTION public.all_farm_organizations() SET plan_cache_mode = force_generic_plan;
ALTER FUNCTION public.may_use_object(text, text) SET plan_cache_mode = force_generic_plan;
ALTER FUNCTION public.has_permission(uuid, uuid, text) SET plan_cache_mode = force_generic_plan;
ALTER FUNCTION public.holds_role(uuid, uuid, uuid) SET plan_cache_mode = force_generic_plan;
ALTER FUNCTION public.is_member(uuid) SET plan_cache_mode = force_generic_plan;
ALTER FUNCTION public.can_see_farm(uuid, uuid) SET plan_cache_mode = force_generic_plan;
